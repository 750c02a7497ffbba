// A test fixture (POSIX only): a probe run in a child process whose address
// space may grow only a little past what it has, so that an allocation the
// code under test should never make fails there instead of filling memory.
#pragma once

#include <cstdint>
#include <functional>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

// Forks; the child lowers its address-space limit to its present size plus
// `headroom` bytes and runs `probe`, whose answer comes back here. A child
// that ends another way (an exception, a signal) is an error.
IoResult<bool> run_with_address_space_headroom(std::uint64_t headroom, const std::function<bool()>& probe);

}  // namespace vemtra::os::testing
