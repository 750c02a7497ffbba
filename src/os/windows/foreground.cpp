// Windows: AllowSetForegroundWindow.
#include "os/foreground.hpp"

#include <windows.h>

namespace vemtra::os {

// Lets the process with this id bring a window to the foreground; a failure is ignored.
void allow_foreground_for(std::uint32_t pid) { AllowSetForegroundWindow(static_cast<DWORD>(pid)); }

}  // namespace vemtra::os
