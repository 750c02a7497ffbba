// POSIX stand-in for the Windows entry rules: lstat shapes a status in
// Windows terms, opendir/readdir list, realpath canonicalises.
#include "os/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/file.hpp"
#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

constexpr std::uint32_t kFileAttributeNormal = 0x80;
// IO_REPARSE_TAG_SYMLINK carries the name-surrogate bit.
constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;
// Windows shows its AF_UNIX sockets as reparse points without the
// name-surrogate bit (IO_REPARSE_TAG_AF_UNIX); FIFOs, sockets and devices
// get the same shape here, so every rule refuses them where a plain file
// or folder is expected.
constexpr std::uint32_t kReparseTagSpecialFile = 0x80000023;

EntryStatus status_from_stat(const struct stat& st, const std::filesystem::path* link_path) {
  EntryStatus out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.link_count = static_cast<std::uint32_t>(st.st_nlink);
  if (S_ISDIR(st.st_mode)) {
    out.attributes = kFileAttributeDirectory;
  } else if (S_ISREG(st.st_mode)) {
    out.attributes = kFileAttributeNormal;
  } else if (S_ISLNK(st.st_mode)) {
    out.attributes = kFileAttributeReparsePoint;
    out.reparse_tag = kReparseTagSymlink;
    // A Windows link to a folder is itself a directory entry.
    struct stat target {};
    if (link_path && ::stat(link_path->c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      out.attributes |= kFileAttributeDirectory;
    }
  } else {
    out.attributes = kFileAttributeReparsePoint;
    out.reparse_tag = kReparseTagSpecialFile;
  }
  return out;
}

}  // namespace

IoResult<EntryStatus> read_entry_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  return status_from_stat(st, &path);
}

std::optional<std::filesystem::path> system_link_target(const std::filesystem::path& link) {
  // One handle for the owner and the target, so that both are the same link's.
  const int fd = ::open(link.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::filesystem::path> target;
  // Root could have made any link itself: for root, no link is the system's.
  if (::geteuid() != 0 && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid == 0) {
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
    if (n > 0 && static_cast<std::size_t>(n) < text.size()) target = std::filesystem::path(text.substr(0, n));
  }
  ::close(fd);
  return target;
}

IoResult<EntryStatus> File::read_status() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::unexpected(last_error());
  return status_from_stat(st, nullptr);
}

struct EntryListing::State {
  DIR* dir = nullptr;
  std::filesystem::path folder;
  ~State() {
    if (dir) ::closedir(dir);
  }
};

EntryListing::EntryListing() = default;
EntryListing::~EntryListing() = default;
EntryListing::EntryListing(EntryListing&&) noexcept = default;
EntryListing& EntryListing::operator=(EntryListing&&) noexcept = default;
EntryListing::EntryListing(std::unique_ptr<State> state) : state_(std::move(state)) {}

IoResult<std::optional<DirectoryEntry>> EntryListing::next() {
  if (!state_ || !state_->dir) return std::nullopt;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(state_->dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(last_error());
      return std::nullopt;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path name_path(std::string{name});
    return DirectoryEntry{name_path, state_->folder / name_path};
  }
}

IoResult<EntryListing> list_entries(const std::filesystem::path& folder) {
  auto state = std::make_unique<EntryListing::State>();
  state->dir = ::opendir(folder.c_str());
  if (!state->dir) return std::unexpected(last_error());
  state->folder = folder;
  return EntryListing(std::move(state));
}

IoResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(last_error());
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

IoResult<void> create_directory(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<void> remove_entry(const std::filesystem::path& path, const EntryStatus& status) {
  const int done = status.is_directory() ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (done != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace vemtra::os
