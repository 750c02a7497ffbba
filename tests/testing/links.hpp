// Symbolic links for fixtures, where the system can make them: Wine 8 has
// no symlink reparse points (CreateSymbolicLinkW creates nothing).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vemtra::testing {

// Makes `link` point to `target`; on failure, the reason to skip the test.
std::optional<std::string> make_symlink(const std::filesystem::path& target,
                                        const std::filesystem::path& link, bool to_directory);

}  // namespace vemtra::testing

// Skips the running test when the system cannot make the link.
#define VEMTRA_SYMLINK_OR_SKIP(target, link, to_directory)                          \
  do {                                                                               \
    if (auto why_not = ::vemtra::testing::make_symlink(target, link, to_directory)) { \
      GTEST_SKIP() << *why_not;                                                      \
    }                                                                                \
  } while (false)
