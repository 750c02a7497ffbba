// A test fixture: a file whose entry can be seen but that cannot be opened
// for reading, or a folder whose entries can be reached but that cannot be
// listed, made the way each system really refuses a reader.
#pragma once

#include <filesystem>
#include <functional>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

// Runs `probe` while `path` (an existing file) cannot be opened for reading
// and returns what it returned. Windows: in this process, while a handle
// without read sharing holds the file. POSIX: with every permission bit of
// the file cleared, in a child process without root's rights when this one
// is root (root reads any file); the bits are put back afterwards.
IoResult<bool> run_while_unreadable(const std::filesystem::path& path, const std::function<bool()>& probe);

// The same for a folder that cannot be listed while its entries can still be
// looked up by name. Windows: the same handle. POSIX: only the search bits
// left, for the owner and for others.
IoResult<bool> run_while_unlistable(const std::filesystem::path& folder, const std::function<bool()>& probe);

}  // namespace vemtra::os::testing
