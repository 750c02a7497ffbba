// Whether a process, known only by its id, is still running. The answer may be
// stale at once and an id may be reused, so this is for observing processes
// (tests, diagnostics), never for deciding to signal one.
#pragma once

#include <cstdint>

namespace vemtra::os {

// False once the process has ended, even while it waits to be reaped (and, on
// Windows, for a process this user may not open).
bool is_process_running(std::uint32_t pid);

}  // namespace vemtra::os
