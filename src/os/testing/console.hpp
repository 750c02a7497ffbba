// A test fixture of the Windows build: this process without a console, as
// the Windows program is (a GUI program), so that a console program it
// starts either gets a console window of its own or is started without one.
#pragma once

namespace vemtra::os::testing {

// FreeConsole; a process without one stays so.
void detach_from_console();

}  // namespace vemtra::os::testing
