// POSIX: an abstract-namespace Unix socket named after the channel and the
// user id. The kernel drops the name with its last socket, and both sides
// check the peer's user id, because abstract names are visible to every user.
#include "os/instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

constexpr int kStreamTimeoutSeconds = 5;

struct Address {
  sockaddr_un value{};
  socklen_t length = 0;
};

IoResult<Address> abstract_address(std::string_view name) {
  const std::string full = "vemtra-instance-" + std::to_string(geteuid()) + "-" + std::string(name);
  Address address;
  address.value.sun_family = AF_UNIX;
  if (full.size() + 1 > sizeof address.value.sun_path) {
    return io_error(IoErrorKind::InvalidData, "The single-instance name is too long.");
  }
  // A leading NUL puts the name into the abstract namespace.
  std::memcpy(address.value.sun_path + 1, full.data(), full.size());
  address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  return address;
}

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

}  // namespace

struct InstanceListener::Impl {
  File socket;
  File wake_read;
  File wake_write;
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
  auto address = abstract_address(name);
  if (!address) return std::unexpected(address.error());
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(last_error());
  const int fd = static_cast<int>(socket.native_handle());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address->value), address->length) != 0) {
    if (errno == EADDRINUSE) return std::optional<InstanceListener>();
    return std::unexpected(last_error());
  }
  if (listen(fd, 16) != 0) return std::unexpected(last_error());
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return std::unexpected(last_error());
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->socket = std::move(socket);
  impl->wake_read = File(wake[0]);
  impl->wake_write = File(wake[1]);
  return std::optional<InstanceListener>(InstanceListener(std::move(impl)));
}

IoResult<File> connect_instance_channel(std::string_view name) {
  auto address = abstract_address(name);
  if (!address) return std::unexpected(address.error());
  File socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return std::unexpected(last_error());
  const int fd = static_cast<int>(socket.native_handle());
  set_stream_timeouts(fd);
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address->value), address->length) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED) return io_error(IoErrorKind::NotFound, "No process holds the single-instance channel.");
    return std::unexpected(last_error());
  }
  if (!peer_is_this_user(fd)) {
    return io_error(IoErrorKind::PermissionDenied, "The single-instance channel is held by another user.");
  }
  return socket;
}

}  // namespace vemtra::os
