// A test fixture: an entry that another user owns, as only root can make it
// for a test. POSIX only.
#pragma once

#include <filesystem>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

// A user id that no account of the test machine is expected to have.
inline constexpr unsigned kForeignUser = 4242;

// Gives `path` itself (a link is not followed) to kForeignUser and its group.
IoResult<void> give_to_foreign_user(const std::filesystem::path& path);

}  // namespace vemtra::os::testing
