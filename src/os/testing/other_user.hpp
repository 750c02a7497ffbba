// A test fixture: entries and probes of another user than root, which the
// POSIX tests run as. POSIX only; only root may use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "support/io_error.hpp"

namespace vemtra::os::testing {

inline constexpr std::uint32_t kRootUser = 0;
inline constexpr std::uint32_t kOrdinaryUser = 65534;  // nobody

// A user id that no account of the test machine is expected to have.
inline constexpr std::uint32_t kForeignUser = 4242;

// Gives the entry itself, a link never followed, the owner `uid`.
IoResult<void> set_owner(const std::filesystem::path& path, std::uint32_t uid);

// Gives the entry itself, a link never followed, to kForeignUser and its
// group.
IoResult<void> give_to_foreign_user(const std::filesystem::path& path);

// Runs `probe` in a forked child that has given up root's rights for
// kOrdinaryUser's, and returns what it returned.
IoResult<bool> run_as_ordinary_user(const std::function<bool()>& probe);

}  // namespace vemtra::os::testing
