// Windows: FreeConsole.
#include "os/testing/console.hpp"

#include <windows.h>

namespace vemtra::os::testing {

// It fails only for a process that has no console, which is what is wanted.
void detach_from_console() { (void)FreeConsole(); }

}  // namespace vemtra::os::testing
