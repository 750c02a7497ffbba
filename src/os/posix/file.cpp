// POSIX: file descriptors opened close-on-exec.
#include "os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/system_error.hpp"

namespace vemtra::os {

void File::close() {
  if (handle_ != kNoHandle) {
    ::close(static_cast<int>(handle_));
    // Reset so that a later close() or the destructor never closes the number again, which by then
    // may belong to another file.
    handle_ = kNoHandle;
  }
}

IoResult<File> File::duplicate() const {
  // F_DUPFD_CLOEXEC gives the lowest free descriptor, itself close-on-exec like every descriptor
  // opened here.
  const int copy = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_error());
  return File(copy);
}

IoResult<std::size_t> File::write_some(std::span<const std::byte> bytes) {
  for (;;) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    // A short count comes back as it is; only a call interrupted by a signal (EINTR) is retried.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

IoResult<std::size_t> File::read_some(std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), out.data(), out.size());
    // 0 is the end of the file.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

IoResult<void> File::flush_to_disk() {
  if (::fsync(static_cast<int>(handle_)) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<File> open_for_read(const std::filesystem::path& path, LinkPolicy links) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (links == LinkPolicy::NoFollow) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(last_error());
  // Wrapped before the checks so that a failing fstat or a folder closes the descriptor on return.
  File file(fd);
  // As on Windows, where a folder opened as a file is refused.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(error_from_code(EISDIR));
  return file;
}

IoResult<File> create_new_for_write(const std::filesystem::path& path) {
  // O_EXCL fails with EEXIST when anything exists at the path, a link included; 0600 is further
  // narrowed by the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path) {
  // This overload follows links; the mode applies only to a file it creates, and an existing one
  // keeps its permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path, FileMode mode) {
  const mode_t permissions = mode == FileMode::Program ? 0700 : 0600;
  // O_NOFOLLOW makes a link in the last place fail (ELOOP) instead of truncating its target.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

IoResult<File> open_for_append(const std::filesystem::path& path) {
  // O_APPEND moves each write to the end of the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(last_error());
  return File(fd);
}

}  // namespace vemtra::os
