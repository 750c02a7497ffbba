// A small shell for the exit tests: it holds a sleeping child as its local
// server, stages an update from the release server and asks to exit; the
// exit request goes to the shell's own run-event callback.
//   exit_probe <identifier> <mode> <endpoint> <child_helper>
// mode: install, start-fails (the staged bytes are no program),
// prepare-fails (the temporary folder becomes EXIT_PROBE_UNUSABLE_TMP),
// nothing-staged.
// Prints "server <pid>" once the child runs.
#include <cstdio>
#include <string>

#include "fixtures/release_server/release_server.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "framework/application.hpp"
#include "main/run_event.hpp"
#include "main/server_process.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "updater/kept_update.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"

using namespace vemtra;

namespace {

struct Options {
  std::string identifier, mode, endpoint, child_helper;
};

framework::FrameworkResult<void> start_server(const framework::ApplicationHandle& app, const Options& options) {
  os::ProcessOptions child;
  child.program = os::path_from_utf8(options.child_helper);
  child.arguments = {"sleep", "60000"};
  auto spawned = os::spawn_process(child);
  if (!spawned) return framework::framework_error(spawned.error().text());
  const int pid = spawned->process.pid();
  app.state<ServerProcess>().slot.lock()->emplace(std::move(*spawned));
  testing::write_environment_variable("FAKE_INSTALLER_WATCH_PID", std::to_string(pid));
  const auto updates = vemtra::updater::updates_dir(app);
  std::printf("server %d\nupdates %s\n", pid, updates ? os::display_path(*updates).c_str() : "");
  std::fflush(stdout);
  return {};
}

void prepare_exit(const framework::ApplicationHandle& app, const std::string& mode) {
  if (mode == "start-fails") {
    auto slot = app.state<updater::PendingUpdate>().slot.lock();
    if (*slot) (*slot)->bytes = {'n', 'o', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};
  } else if (mode == "prepare-fails") {
    const auto blocked = testing::read_environment_variable("EXIT_PROBE_UNUSABLE_TMP");
    testing::write_environment_variable("TMP", blocked);
    testing::write_environment_variable("TMPDIR", blocked);
  }
}

framework::Task<void> stage_then_exit(framework::ApplicationHandle app, std::string mode) {
  auto pass = updater::check_and_stage_update(app);
  auto staged = co_await pass;
  if (!staged || !*staged) {
    std::fprintf(stderr, "staging failed: %s\n", staged ? "no update" : staged.error().text().c_str());
    (void)app.exit(3);
    co_return;
  }
  prepare_exit(app, mode);
  (void)app.exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const Options options{argv[1], argv[2], argv[3], argv[4]};
  framework::Builder builder;
  builder.plugin(framework::updater::updater_plugin(testing::ReleaseServer::get().plugin_options()))
      .manage<ServerProcess>()
      .manage<updater::PendingUpdate>()
      .setup([options](const framework::ApplicationHandle& app) -> framework::FrameworkResult<void> {
        if (auto started = start_server(app, options); !started) return started;
        if (options.mode == "nothing-staged") return app.exit(0);
        app.async_runtime().spawn(stage_then_exit(app, options.mode));
        return {};
      });
  auto context = testing::ReleaseServer::get().context({options.endpoint});
  context.identifier = options.identifier;
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text().c_str());
    return 2;
  }
  app->run(on_run_event);
}
