// Whole folder trees: creating every missing level, and removing a tree
// without ever following a link out of it.
#include "os/fs.hpp"

namespace vemtra::os {
namespace {

// Keeps the first failure and goes on.
void note(std::optional<IoError>& first, IoResult<void> step) {
  if (!step && !first) first = step.error();
}

void remove_folder_content(const std::filesystem::path& folder, std::optional<IoError>& first) {
  auto listing = list_entries(folder);
  if (!listing) return note(first, std::unexpected(listing.error()));
  for (;;) {
    auto entry = listing->next();
    if (!entry) return note(first, std::unexpected(entry.error()));
    if (!*entry) return;
    note(first, remove_tree((*entry)->path));
  }
}

}  // namespace

IoResult<void> create_directory_tree(const std::filesystem::path& path) {
  auto status = read_entry_status(path);
  if (status && status->is_directory()) return {};
  if (!status && status.error().kind() == IoErrorKind::NotFound && path.has_relative_path() &&
      path.parent_path() != path) {
    if (auto parent = os::create_directory_tree(path.parent_path()); !parent) return parent;
  }
  auto created = os::create_directory(path);
  // Another process may have made it meanwhile.
  if (!created && created.error().kind() == IoErrorKind::AlreadyExists) {
    auto now = read_entry_status(path);
    if (now && now->is_directory()) return {};
  }
  return created;
}

IoResult<void> remove_tree(const std::filesystem::path& path) {
  auto status = read_entry_status(path);
  if (!status) return std::unexpected(status.error());
  std::optional<IoError> first;
  if (status->is_directory() && !status->has(kFileAttributeReparsePoint)) remove_folder_content(path, first);
  note(first, remove_entry(path, *status));
  if (first) return std::unexpected(*first);
  return {};
}

}  // namespace vemtra::os
