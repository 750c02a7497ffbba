// Paths as text: what the user is shown, and paths made from UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vemtra::os {

// UTF-8 for display; an unpaired surrogate (Windows) or an invalid byte
// sequence (POSIX) shows as U+FFFD.
std::string display_path(const std::filesystem::path& path);

std::filesystem::path path_from_utf8(std::string_view text);

// The path as a child's argument (UTF-8 on Windows): POSIX bytes unchanged;
// on Windows an unpaired surrogate, which no argument can carry, becomes U+FFFD.
std::string path_to_argument(const std::filesystem::path& path);

}  // namespace vemtra::os
