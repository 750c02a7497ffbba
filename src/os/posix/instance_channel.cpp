// POSIX: a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// private folder in /tmp), beside a lock file that the holder keeps locked.
// The kernel drops the lock with its holder, so a socket file left by a
// crashed owner is known to be stale and replaced. Both sides still check the
// peer's user id.
#include "os/instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

constexpr int kStreamTimeoutSeconds = 5;

// The folder must be this user's alone: another user who could write there
// could put a socket of theirs in our place.
IoResult<File> open_private_folder(const std::string& path) {
  File folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(last_error());
  struct stat status{};
  if (fstat(static_cast<int>(folder.native_handle()), &status) != 0) return std::unexpected(last_error());
  if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    return io_error(IoErrorKind::PermissionDenied,
                    "The runtime folder " + path + " is not private to this user (it must be owned by the user, "
                    "with no access for others).");
  }
  return folder;
}

// Where $XDG_RUNTIME_DIR is unset, as in a bare session, a folder in /tmp of
// this user's alone serves, made on first use.
IoResult<File> open_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return open_private_folder(runtime);
  const std::string fallback = "/tmp/vemtra-runtime-" + std::to_string(geteuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  struct stat status{};
  if (::lstat(fallback.c_str(), &status) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(status.st_mode)) {
    return io_error(IoErrorKind::PermissionDenied, "The runtime folder " + fallback + " is not a folder.");
  }
  return open_private_folder(fallback);
}

struct Address {
  sockaddr_un value{};
  socklen_t length = 0;
};

// The socket is named through the open folder, so a long runtime path still
// fits the address and the folder cannot be swapped after its check.
IoResult<Address> socket_address(const File& folder, std::string_view name) {
  const std::string full = "/proc/self/fd/" + std::to_string(folder.native_handle()) + "/" + std::string(name);
  Address address;
  address.value.sun_family = AF_UNIX;
  if (full.size() + 1 > sizeof address.value.sun_path) {
    return io_error(IoErrorKind::InvalidData, "The single-instance name is too long.");
  }
  std::memcpy(address.value.sun_path, full.data(), full.size());
  address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + full.size() + 1);
  return address;
}

std::string socket_name(std::string_view name) { return "vemtra-instance-" + std::string(name); }
std::string lock_name(std::string_view name) { return socket_name(name) + ".lock"; }

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
}

void set_stream_timeouts(int fd) {
  timeval timeout{kStreamTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// None when another process holds the lock.
IoResult<std::optional<File>> take_lock(const File& folder, std::string_view name) {
  File lock(::openat(static_cast<int>(folder.native_handle()), lock_name(name).c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.is_open()) return std::unexpected(last_error());
  while (::flock(static_cast<int>(lock.native_handle()), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<File>();
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return std::optional<File>(std::move(lock));
}

}  // namespace

struct InstanceListener::Impl {
  // Declared first, so it is released last: the socket file is removed
  // while this process still owns the name.
  File lock;
  File folder;
  std::string name;
  File socket;
  File wake_read;
  File wake_write;

  ~Impl() {
    if (socket.is_open()) ::unlinkat(static_cast<int>(folder.native_handle()), name.c_str(), 0);
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceListener::~InstanceListener() = default;
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
InstanceListener& InstanceListener::operator=(InstanceListener&&) noexcept = default;

IoResult<std::optional<File>> InstanceListener::accept() {
  for (;;) {
    pollfd fds[2] = {{static_cast<int>(impl_->socket.native_handle()), POLLIN, 0},
                     {static_cast<int>(impl_->wake_read.native_handle()), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (fds[1].revents != 0) return std::optional<File>();
    const int fd = accept4(static_cast<int>(impl_->socket.native_handle()), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return std::unexpected(last_error());
    }
    File connection(fd);
    if (!peer_is_this_user(fd)) continue;
    set_stream_timeouts(fd);
    return std::optional<File>(std::move(connection));
  }
}

void InstanceListener::interrupt() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(impl_->wake_write.native_handle()), &byte, 1);
}

IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name) {
  auto folder = open_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  auto lock = take_lock(*folder, name);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::optional<InstanceListener>();
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->lock = std::move(**lock);
  impl->folder = std::move(*folder);
  impl->name = socket_name(name);
  auto address = socket_address(impl->folder, impl->name);
  if (!address) return std::unexpected(address.error());
  // Holding the lock, any socket file here is a crashed holder's.
  if (::unlinkat(static_cast<int>(impl->folder.native_handle()), impl->name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(last_error());
  }
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(last_error());
  const int fd = static_cast<int>(socket.native_handle());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address->value), address->length) != 0) {
    return std::unexpected(last_error());
  }
  impl->socket = std::move(socket);
  if (listen(fd, 16) != 0) return std::unexpected(last_error());
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(last_error());
  impl->wake_read = File(wake[0]);
  impl->wake_write = File(wake[1]);
  return std::optional<InstanceListener>(InstanceListener(std::move(impl)));
}

IoResult<File> connect_instance_channel(std::string_view name) {
  auto folder = open_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  auto address = socket_address(*folder, socket_name(name));
  if (!address) return std::unexpected(address.error());
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(last_error());
  const int fd = static_cast<int>(socket.native_handle());
  set_stream_timeouts(fd);
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address->value), address->length) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOENT) {
      return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    }
    return std::unexpected(last_error());
  }
  if (!peer_is_this_user(fd)) {
    return io_error(IoErrorKind::PermissionDenied, "The single-instance channel is held by another user.");
  }
  return socket;
}

}  // namespace vemtra::os
