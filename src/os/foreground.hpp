// Handing the right to take the foreground to another process of this user,
// so that the window it brings up is not kept behind the current one.
#pragma once

#include <cstdint>

namespace vemtra::os {

// Windows: AllowSetForegroundWindow for the process; a refusal (this process
// may not take the foreground itself) only leaves that process's focus
// request to the system's rules. POSIX: nothing, the desktop decides.
void allow_foreground_for(std::uint32_t pid);

}  // namespace vemtra::os
