// File-system entries as the data-folder rules see them: the status of an
// entry itself (links never followed), in Windows terms on every system;
// folder listings; canonical paths; one-level folder creation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/io_error.hpp"

namespace vemtra::os {

// The Windows values the rules look at (FILE_ATTRIBUTE_DIRECTORY,
// FILE_ATTRIBUTE_REPARSE_POINT and the name-surrogate bit of a reparse tag).
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;

struct EntryStatus {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint32_t reparse_tag = 0;  // 0 unless kFileAttributeReparsePoint is set
  std::uint32_t link_count = 0;   // 0 when the entry could only be found by a folder lookup

  bool has(std::uint32_t attribute) const { return (attributes & attribute) != 0; }
  // A directory that is no reparse point (no junction, no link).
  bool is_plain_directory() const {
    return has(kFileAttributeDirectory) && !has(kFileAttributeReparsePoint);
  }
  // A reparse point whose tag has the name-surrogate bit: symbolic links and junctions.
  bool is_symbolic_link() const {
    return has(kFileAttributeReparsePoint) && (reparse_tag & kReparseTagNameSurrogate) != 0;
  }
  // A directory that is not a symbolic link (other directory reparse points count).
  bool is_directory() const { return has(kFileAttributeDirectory) && !is_symbolic_link(); }
};

// The status of the entry itself; a link is never followed.
IoResult<EntryStatus> read_entry_status(const std::filesystem::path& path);

struct DirectoryEntry {
  std::filesystem::path name;  // exactly as stored
  std::filesystem::path path;  // the folder joined with the name
};

// The entries of one folder, never "." or "..". Each step can fail.
class EntryListing {
 public:
  EntryListing();
  ~EntryListing();
  EntryListing(const EntryListing&) = delete;
  EntryListing& operator=(const EntryListing&) = delete;
  EntryListing(EntryListing&&) noexcept;
  EntryListing& operator=(EntryListing&&) noexcept;

  // The next entry, or none at the end of the listing.
  IoResult<std::optional<DirectoryEntry>> next();

  struct State;
  explicit EntryListing(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

IoResult<EntryListing> list_entries(const std::filesystem::path& folder);

// The target of a link that only the system could have made, as the link
// holds it (relative to the link's folder unless absolute); none for any
// other entry. POSIX: a symbolic link owned by root, when this process does
// not run as root. Windows: always none, since the data folder's rules there
// take no link for the system's layout.
std::optional<std::filesystem::path> system_link_target(const std::filesystem::path& link);

// Every link resolved: the final path the system reports (Windows: the
// verbatim drive form "\\?\C:\...", names as the file system stores them).
IoResult<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Creates the folder and every missing folder above it; an existing
// folder is no error.
IoResult<void> create_directory_tree(const std::filesystem::path& path);

// Removes the entry and, for a folder, everything in it. A link (a symbolic
// link, a junction) is removed itself and never followed, so nothing outside
// the tree is touched. Goes on past entries it cannot remove and reports the
// first failure.
IoResult<void> remove_tree(const std::filesystem::path& path);

// Removes one entry: a file, a link, or an empty folder, as its status says.
IoResult<void> remove_entry(const std::filesystem::path& path, const EntryStatus& status);

// Creates exactly one folder level with default security (POSIX: only the
// owner may use it, as the per-user folders of Windows are).
IoResult<void> create_directory(const std::filesystem::path& path);

}  // namespace vemtra::os
