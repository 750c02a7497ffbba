// The entry points the shell calls at start-up, once it runs, and at exit;
// resume_kept_update lives with the kept update (kept_update.cpp).
#include "updater/update_manager.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "main/startup_problem.hpp"
#include "updater/diagnostics.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"

namespace vemtra::updater {

void spawn_update_task(framework::ApplicationHandle app) { spawn_update_task(std::move(app), UPDATE_CHECK_INTERVAL); }

void spawn_update_task(framework::ApplicationHandle app, std::chrono::nanoseconds interval) {
  framework::AsyncRuntime& runtime = app.async_runtime();
  runtime.spawn(run_update_loop(std::move(app), interval));
}

void install_pending_update(const framework::ApplicationHandle& app) {
  auto* pending = app.try_state<PendingUpdate>();
  if (pending == nullptr) return;
  std::optional<StagedUpdate> staged;
  {
    auto slot = pending->slot.lock();
    staged = std::exchange(*slot, std::nullopt);
  }
  if (!staged) return;
  auto installed = staged->update.install(staged->bytes);
  if (installed) return;
  if (staged->installing->load()) {
    // The hook has stopped the local server and run the clean-up already.
    show_startup_problem(kInstallLaunchFailed);
    framework::exit_process(EXIT_INSTALL_LAUNCH_FAILED);
  }
  write_updater_line(fmt::format(fmt::runtime(kInstallSkipped), installed.error().text()));
}

}  // namespace vemtra::updater
