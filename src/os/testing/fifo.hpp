// A test fixture (POSIX only): a named pipe in the file system, which a
// reader that opens it may wait on for ever.
#pragma once

#include <filesystem>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

IoResult<void> make_fifo(const std::filesystem::path& path);

}  // namespace vemtra::os::testing
