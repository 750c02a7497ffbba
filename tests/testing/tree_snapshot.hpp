// A listing of a folder tree, one line per entry with its kind, size, link
// count and content, to show that an operation left the disk as it was.
#pragma once

#include <filesystem>
#include <string>

namespace vemtra::testing {

std::string tree_snapshot(const std::filesystem::path& root);

}  // namespace vemtra::testing
