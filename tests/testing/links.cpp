/*
 * Makes a file or directory symbolic link for a fixture and returns nothing on success, or the
 * text a test prints when it skips because the system made no link.
 */
#include "testing/links.hpp"

#include "os/fs.hpp"

namespace vemtra::testing {

std::optional<std::string> make_symlink(const std::filesystem::path& target,
                                        const std::filesystem::path& link, bool to_directory) {
  std::error_code error;
  if (to_directory) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  // Success is judged by reading the entry back as a link, since the creation call can return no
  // error yet leave nothing behind.
  auto status = os::read_entry_status(link);
  if (!error && status && status->is_symbolic_link()) return std::nullopt;
  std::error_code ignored;
  // Whatever the failed attempt left at `link` is removed.
  std::filesystem::remove(link, ignored);
  return "this system makes no symbolic-link reparse points (Wine 8: CreateSymbolicLinkW creates nothing)";
}

}  // namespace vemtra::testing
