// Comparing paths by their parts (prefix, root, components) rather than as
// text: drive letters without regard to case, every other part exactly.
#pragma once

#include <filesystem>
#include <optional>

namespace vemtra::local_startup {

// Same prefix, root and components; separators, repeated separators and a
// trailing separator do not matter.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The components of `base` are the first components of `path`: `path` is
// `base` itself or lies anywhere inside it. A sibling whose name merely
// begins with base's last name does not start with it.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// An absolute path without its last component; none for a root or a bare prefix.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

}  // namespace vemtra::local_startup
