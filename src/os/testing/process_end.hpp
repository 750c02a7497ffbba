// A test fixture: waits a little for a process that should be ending.
#pragma once

#include <cstdint>

namespace vemtra::os::testing {

// True once no process runs under `pid`; false when one still runs after two
// seconds. Polls, so a test can watch a process it does not own.
bool ends_soon(std::uint32_t pid);

}  // namespace vemtra::os::testing
