// The hook the update plugin runs right before it starts a staged update's
// installer: mark the update as installing, stop the local server, run the
// framework's pre-exit clean-up.
#pragma once

#include <atomic>
#include <memory>

#include "framework/application.hpp"

namespace vemtra::updater {

struct BeforeExitHookCaptures {
  framework::ApplicationHandle app;
  // The same flag as the staged update's `installing`.
  std::shared_ptr<std::atomic<bool>> installing;
};

// Each call sets the flag, stops the local server (a second call finds none)
// and runs the pre-exit clean-up.
void before_exit_hook(const BeforeExitHookCaptures& captures);

// The same, then lets go of the captures.
void consume_before_exit_hook(BeforeExitHookCaptures captures);

}  // namespace vemtra::updater
