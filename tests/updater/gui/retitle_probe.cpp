// Opens a main window, stages the release server's 0.1.7 through one update
// pass, prints "staged" and keeps running until it is ended.
//   retitle_probe [keep-fails]
// keep-fails: a file stands where the local data folder should be, so that
// the pass cannot keep the update for the next launch.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "fixtures/release_server/release_server.hpp"
#include "framework/application.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"

using namespace vemtra;

namespace {

std::filesystem::path local_data_dir(const framework::ApplicationHandle& app) {
  auto local = app.path().app_local_data_dir();
  return local ? *local : std::filesystem::path();
}

void block_local_data_dir(const framework::ApplicationHandle& app) {
  const auto local = local_data_dir(app);
  std::error_code ignored;
  std::filesystem::create_directories(local.parent_path(), ignored);
  std::ofstream(local) << "a file where the folder should be";
}

framework::Task<void> stage(framework::ApplicationHandle app, bool keep_fails) {
  auto pass = updater::check_and_stage_update(app);
  auto staged = co_await pass;
  if (keep_fails) {
    std::error_code ignored;
    std::filesystem::remove(local_data_dir(app), ignored);
  }
  std::printf("%s\n", staged && *staged ? "staged" : "not staged");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep_fails = argc > 1 && std::string_view(argv[1]) == "keep-fails";
  const auto& server = testing::ReleaseServer::get();
  framework::Builder builder;
  builder.plugin(framework::updater::updater_plugin(server.plugin_options()))
      .manage<updater::PendingUpdate>()
      .setup([keep_fails](const framework::ApplicationHandle& app) -> framework::FrameworkResult<void> {
        // Before the window, whose webview keeps its profile in that folder.
        if (keep_fails) block_local_data_dir(app);
        auto window = framework::WebviewWindowBuilder(app, "main", "about:blank").title("Before the update").build();
        if (!window) return std::unexpected(window.error());
        app.async_runtime().spawn(stage(app, keep_fails));
        return {};
      });
  auto app = builder.build(server.context({server.manifest("version=0.1.7")}));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 2;
  }
  app->run([](const framework::ApplicationHandle&, framework::RunEvent&) {});
}
