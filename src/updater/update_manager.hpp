// The update manager as the shell calls it: at start-up, once the shell runs,
// and at exit. All three run on the UI thread.
#pragma once

#include <chrono>
#include <string_view>

#include "framework/application.hpp"

namespace vemtra::updater {

// The exit code after a staged installer could not be started once the
// local server had stopped.
inline constexpr int EXIT_INSTALL_LAUNCH_FAILED = 1;

inline constexpr std::string_view kInstallSkipped = "install skipped: {}";
inline constexpr std::string_view kInstallLaunchFailed =
    "The Vemtra update installer could not start after the local server stopped. Open Vemtra again; the update "
    "will be retried. Preserve the app data directory and contact support if this continues.";

// Starts an installer kept by an earlier launch when it is newer than this
// program; true when one was started and the process must end with code 0.
bool resume_kept_update(const framework::ApplicationHandle& app);

// Starts the background update loop as a detached task; returns at once.
// The program checks every six hours; tests may pass a shorter interval.
void spawn_update_task(framework::ApplicationHandle app);
void spawn_update_task(framework::ApplicationHandle app, std::chrono::nanoseconds interval);

// Installs a staged update, if any, on the way out; may end the process.
void install_pending_update(const framework::ApplicationHandle& app);

}  // namespace vemtra::updater
