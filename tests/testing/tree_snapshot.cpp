/*
 * Lists every entry below a root as one line of text and returns the lines sorted. Each line holds
 * the relative path and the kind, plus the link target for a link or the link count, size and full
 * content for a file. Two listings are therefore equal only when names, kinds, links and bytes all
 * match.
 */
#include "testing/tree_snapshot.hpp"

#include <set>

#include "os/fs.hpp"
#include "os/path_text.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::testing {
namespace {

std::string describe(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string name = os::display_path(path.lexically_relative(root));
  // symlink_status describes a link as itself rather than what it points to.
  const auto kind = std::filesystem::symlink_status(path).type();
  auto status = os::read_entry_status(path);
  // When the status cannot be read, the link count is shown as "?" instead of failing the listing.
  const std::string links = status ? std::to_string(status->link_count) : "?";
  switch (kind) {
    case std::filesystem::file_type::directory:
      return name + " dir";
    case std::filesystem::file_type::regular:
      return name + " file links=" + links + " size=" + std::to_string(std::filesystem::file_size(path)) +
             " [" + read_file(path) + "]";
    case std::filesystem::file_type::symlink:
      return name + " link -> " + os::display_path(std::filesystem::read_symlink(path));
    default:
      return name + " other";
  }
}

}  // namespace

std::string tree_snapshot(const std::filesystem::path& root) {
  // The set sorts the lines, so the output does not depend on the order in which the directory is
  // walked.
  std::set<std::string> lines;
  // The root itself is not listed, and errors while walking throw because no error_code is passed.
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    lines.insert(describe(it->path(), root));
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace vemtra::testing
