// The update manager as the shell calls it: at start-up, once the shell runs,
// and at exit. All three run on the UI thread.
#pragma once

#include "framework/application.hpp"

namespace vemtra::updater {

// Starts an installer kept by an earlier launch when it is newer than this
// program; true when one was started and the process must end with code 0.
bool resume_kept_update(const framework::ApplicationHandle& app);

// Starts the background update loop as a detached task; returns at once.
void spawn_update_task(framework::ApplicationHandle app);

// Installs a staged update, if any, on the way out; may end the process.
void install_pending_update(const framework::ApplicationHandle& app);

}  // namespace vemtra::updater
