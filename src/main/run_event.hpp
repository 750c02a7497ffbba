// The run-event callback: the shell's exit path.
#pragma once

#include "framework/application.hpp"
#include "framework/run_event.hpp"

namespace vemtra {

// On the exit request: installs a staged update (which may end the process),
// then stops the local server. Every other event is ignored, and the exit
// is never prevented.
void on_run_event(const framework::ApplicationHandle& app, framework::RunEvent& event);

}  // namespace vemtra
