// The start-up problem dialog, shown through the OS layer's error dialog; a
// dialog that cannot be shown is not detected.
#include "main/startup_problem.hpp"

#include <fmt/format.h>

#include "os/dialog.hpp"

namespace vemtra {

std::string startup_message(std::string_view failure) { return fmt::format(fmt::runtime(kStartupMessage), failure); }

void show_startup_problem(std::string_view text) { os::show_error_dialog(kStartupProblemCaption, text); }

}  // namespace vemtra
