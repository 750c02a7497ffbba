// The start-up problem dialog, shown through the OS layer's error dialog; a
// dialog that cannot be shown is not detected.
#include "main/startup_problem.hpp"

#include "os/dialog.hpp"

namespace vemtra {

void show_startup_problem(std::string_view text) { os::show_error_dialog(kStartupProblemCaption, text); }

}  // namespace vemtra
