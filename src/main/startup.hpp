// The start-up sequence: the body of the setup hook, run once on the UI
// thread before any window exists. It prepares the data folder and the local
// server, opens the main window on it and starts the update loop; every
// failure ends in the start-up problem dialog and an exit with code 1.
#pragma once

#include <functional>

#include "framework/application.hpp"
#include "main/startup_error.hpp"

namespace vemtra {

inline constexpr int EXIT_KEPT_UPDATE_STARTED = 0;
inline constexpr int EXIT_STARTUP_FAILED = 1;

void run_startup(const framework::ApplicationHandle& app);

// The frame of the start-up around its steps: their failure, or an exception
// that escapes them (as its failure with its text, once unwinding has
// released what they held), goes to report_startup_failure; a main window
// closed while it was built is the user quitting and goes nowhere. Aborting
// failures end the process where they happen and never come here.
void run_startup_steps(const framework::ApplicationHandle& app, const std::function<StartupResult<void>()>& steps);

// Shows the start-up message with the failure's text, then asks the
// application to exit with code 1; when the request cannot be delivered,
// runs the pre-exit clean-up and ends the process with code 1 at once.
void report_startup_failure(const framework::ApplicationHandle& app, const StartupError& error);

}  // namespace vemtra
