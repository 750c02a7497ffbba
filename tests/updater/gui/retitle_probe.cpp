// Opens a main window, stages the release server's 0.1.7 through one update
// pass, prints "staged" and keeps running until it is ended.
#include <cstdio>

#include "fixtures/release_server/release_server.hpp"
#include "framework/application.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"

using namespace vemtra;

namespace {

framework::Task<void> stage(framework::ApplicationHandle app) {
  auto pass = updater::check_and_stage_update(app);
  auto staged = co_await pass;
  std::printf("%s\n", staged && *staged ? "staged" : "not staged");
  std::fflush(stdout);
}

}  // namespace

int main() {
  const auto& server = testing::ReleaseServer::get();
  framework::Builder builder;
  builder.plugin(framework::updater::updater_plugin(server.plugin_options()))
      .manage<updater::PendingUpdate>()
      .setup([](const framework::ApplicationHandle& app) -> framework::FrameworkResult<void> {
        auto window = framework::WebviewWindowBuilder(app, "main", "about:blank").title("Before the update").build();
        if (!window) return std::unexpected(window.error());
        app.async_runtime().spawn(stage(app));
        return {};
      });
  auto app = builder.build(server.context({server.manifest("version=0.1.7")}));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 2;
  }
  app->run([](const framework::ApplicationHandle&, framework::RunEvent&) {});
}
