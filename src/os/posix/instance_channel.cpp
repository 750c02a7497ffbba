// POSIX: a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of this user's own in the home folder), beside a lock file that the
// holder keeps locked. The kernel drops the lock with its holder, so a socket
// file left by a crashed owner is known to be stale and replaced. Both sides
// still check the peer's user id. The folder is checked and then used
// through one open descriptor, so nothing swapped in after the check is
// used. Each transfer polls the socket together with the listener's wake
// pipe, so interrupt() ends a transfer's wait as it ends a wait for a
// connection.
#include "os/instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/posix/home_folder.hpp"
#include "os/random.hpp"
#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

constexpr int kTransferLimitMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kInstanceTransferLimit).count());

// The fallback folder's name in the home folder.
constexpr char kFallbackFolder[] = ".vemtra-runtime";
// A launch that races another one making the fallback folder tries again.
constexpr int kFallbackAttempts = 4;

bool is_private_folder(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

IoResult<struct stat> status_of(const File& folder) {
  struct stat status{};
  if (fstat(static_cast<int>(folder.native_handle()), &status) != 0) return std::unexpected(last_error());
  return status;
}

// $XDG_RUNTIME_DIR is the folder the session gave this user: it must be this
// user's alone, or another user who could write there could put a socket of
// theirs in our place.
IoResult<File> open_session_runtime_folder(const std::string& path) {
  File folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(last_error());
  auto status = status_of(folder);
  if (!status) return std::unexpected(status.error());
  if (!is_private_folder(*status)) {
    return io_error(IoErrorKind::PermissionDenied,
                    "The runtime folder " + path + " is not private to this user (it must be owned by the user, "
                    "with no access for others).");
  }
  return folder;
}

// Only this user (and root) can make entries in a home folder that is this
// user's and that others cannot write to.
IoResult<File> open_home_folder() {
  auto home = posix::home_folder();
  if (!home) return std::unexpected(home.error());
  File folder(::open(home->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return std::unexpected(last_error());
  auto status = status_of(folder);
  if (!status) return std::unexpected(status.error());
  if ((status->st_uid != geteuid() && status->st_uid != 0) || (status->st_mode & S_IWOTH) != 0) {
    return io_error(IoErrorKind::PermissionDenied,
                    "The home folder " + home->string() + " is not this user's alone, so it cannot hold the "
                    "single-instance socket; set XDG_RUNTIME_DIR to a folder of this user's own.");
  }
  return folder;
}

// Moves whatever holds the fallback folder's name without being this user's
// private folder (a link, a file, a folder of another user or open to others)
// out of the way, keeping it under a name of its own.
IoResult<void> set_aside(const File& home) {
  std::array<std::byte, 8> random{};
  if (auto filled = fill_random(random); !filled) return filled;
  std::string aside = std::string(kFallbackFolder) + ".set-aside-";
  for (const std::byte b : random) {
    constexpr char kHex[] = "0123456789abcdef";
    aside += kHex[std::to_integer<int>(b) >> 4];
    aside += kHex[std::to_integer<int>(b) & 15];
  }
  const int at = static_cast<int>(home.native_handle());
  if (::renameat(at, kFallbackFolder, at, aside.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_error());
  }
  return {};
}

// Where $XDG_RUNTIME_DIR is unset, as in a bare session, the folder in the
// home folder serves, made on first use. It is never followed through a link.
IoResult<File> open_fallback_folder() {
  auto home = open_home_folder();
  if (!home) return home;
  const int at = static_cast<int>(home->native_handle());
  for (int attempt = 0; attempt < kFallbackAttempts; ++attempt) {
    if (::mkdirat(at, kFallbackFolder, 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
    File folder(::openat(at, kFallbackFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.is_open()) {
      auto status = status_of(folder);
      if (!status) return std::unexpected(status.error());
      if (is_private_folder(*status)) return folder;
    } else if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT && errno != EACCES) {
      return std::unexpected(last_error());
    }
    if (auto moved = set_aside(*home); !moved) return std::unexpected(moved.error());
  }
  return io_error(IoErrorKind::PermissionDenied,
                  "The runtime folder in the home folder keeps being replaced by something that is not this "
                  "user's own.");
}

IoResult<File> open_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return open_session_runtime_folder(runtime);
  return open_fallback_folder();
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

std::optional<ucred> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

// Bounds a connect to a holder whose backlog is full.
void set_connect_timeout(int fd) {
  timeval timeout{static_cast<time_t>(kInstanceTransferLimit.count()), 0};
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

bool peer_is_this_user(NativeHandle connection, InstancePeer) {
  const auto credentials = peer_credentials(static_cast<int>(connection));
  return credentials && credentials->uid == geteuid();
}

struct InstanceStream::Impl {
  File socket;
  std::shared_ptr<const File> wake;  // the listener's wake pipe; none on the connecting side

  // Waits until the socket is ready for `events`, the listener is woken or
  // the limit passes.
  IoResult<void> wait_for(short events) const {
    const int wake_fd = wake ? static_cast<int>(wake->native_handle()) : -1;
    for (;;) {
      pollfd fds[2] = {{static_cast<int>(socket.native_handle()), events, 0}, {wake_fd, POLLIN, 0}};
      const int ready = poll(fds, 2, kTransferLimitMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected(last_error());
      // What can go on at once still does, such as the answer to a launch
      // that the running instance took just before it was asked to exit.
      if (fds[0].revents != 0) return {};
      if (fds[1].revents != 0) return io_error(IoErrorKind::Other, "The single-instance transfer was interrupted.");
      return io_error(IoErrorKind::TimedOut, "The other instance did not answer in time.");
    }
  }
};

InstanceStream::InstanceStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceStream::~InstanceStream() = default;
InstanceStream::InstanceStream(InstanceStream&&) noexcept = default;
InstanceStream& InstanceStream::operator=(InstanceStream&&) noexcept = default;

IoResult<std::size_t> InstanceStream::read_some(std::span<std::byte> out) {
  const int fd = static_cast<int>(impl_->socket.native_handle());
  for (;;) {
    if (auto ready = impl_->wait_for(POLLIN); !ready) return std::unexpected(ready.error());
    const ssize_t got = recv(fd, out.data(), out.size(), MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN) return std::unexpected(last_error());
  }
}

IoResult<void> InstanceStream::write_all(std::span<const std::byte> bytes) {
  const int fd = static_cast<int>(impl_->socket.native_handle());
  while (!bytes.empty()) {
    if (auto ready = impl_->wait_for(POLLOUT); !ready) return ready;
    // MSG_NOSIGNAL: a peer that left is an error here, not a SIGPIPE.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) bytes = bytes.subspan(static_cast<std::size_t>(sent));
    if (sent < 0 && errno != EINTR && errno != EAGAIN) return std::unexpected(last_error());
  }
  return {};
}

struct InstanceListener::Impl {
  // Declared first, so it is released last: the socket file is removed
  // while this process still owns the name.
  File lock;
  File folder;
  std::string name;
  File socket;
  std::shared_ptr<const File> wake_read;  // shared with the streams handed out
  File wake_write;
  InstancePeerCheck check;

  ~Impl() {
    if (socket.is_open()) ::unlinkat(static_cast<int>(folder.native_handle()), name.c_str(), 0);
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceListener::~InstanceListener() = default;
InstanceListener::InstanceListener(InstanceListener&&) noexcept = default;
InstanceListener& InstanceListener::operator=(InstanceListener&&) noexcept = default;

IoResult<std::optional<InstanceStream>> InstanceListener::accept() {
  for (;;) {
    pollfd fds[2] = {{static_cast<int>(impl_->socket.native_handle()), POLLIN, 0},
                     {static_cast<int>(impl_->wake_read->native_handle()), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (fds[1].revents != 0) return std::optional<InstanceStream>();
    const int fd = accept4(static_cast<int>(impl_->socket.native_handle()), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return std::unexpected(last_error());
    }
    File connection(fd);
    if (!impl_->check(fd, InstancePeer::Client)) continue;
    auto stream = std::make_unique<InstanceStream::Impl>();
    stream->socket = std::move(connection);
    stream->wake = impl_->wake_read;
    return std::optional<InstanceStream>(InstanceStream(std::move(stream)));
  }
}

void InstanceListener::interrupt() {
  // The byte is never read: the pipe stays readable and every poll sees it.
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(impl_->wake_write.native_handle()), &byte, 1);
}

IoResult<std::optional<InstanceListener>> claim_instance_channel(std::string_view name, InstancePeerCheck check) {
  auto folder = open_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  auto lock = take_lock(*folder, name);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::optional<InstanceListener>();
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->lock = std::move(**lock);
  impl->folder = std::move(*folder);
  impl->name = socket_name(name);
  impl->check = std::move(check);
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
  impl->wake_read = std::make_shared<const File>(wake[0]);
  impl->wake_write = File(wake[1]);
  return std::optional<InstanceListener>(InstanceListener(std::move(impl)));
}

IoResult<InstanceConnection> connect_instance_channel(std::string_view name, const InstancePeerCheck& check) {
  auto folder = open_runtime_folder();
  if (!folder) return std::unexpected(folder.error());
  auto address = socket_address(*folder, socket_name(name));
  if (!address) return std::unexpected(address.error());
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(last_error());
  const int fd = static_cast<int>(socket.native_handle());
  set_connect_timeout(fd);
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address->value), address->length) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOENT) {
      return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    }
    return std::unexpected(last_error());
  }
  const auto holder = peer_credentials(fd);
  if (!holder || !check(fd, InstancePeer::Holder)) {
    return io_error(IoErrorKind::PermissionDenied, "The single-instance channel is held by another user.");
  }
  auto stream = std::make_unique<InstanceStream::Impl>();
  stream->socket = std::move(socket);
  return InstanceConnection{InstanceStream(std::move(stream)), static_cast<std::uint32_t>(holder->pid)};
}

}  // namespace vemtra::os
