// POSIX: a close-on-exec socket, connected without blocking so that poll can
// bound the wait, then switched back to blocking reads and writes bounded by
// SO_RCVTIMEO and SO_SNDTIMEO.
#include "os/tcp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

using Clock = std::chrono::steady_clock;

int as_fd(NativeHandle h) { return static_cast<int>(h); }

timeval to_timeval(std::chrono::milliseconds timeout) {
  const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), 1);
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

IoResult<void> set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  const timeval value = to_timeval(timeout);
  if (setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return std::unexpected(last_error());
  return {};
}

// Waits for a non-blocking connect to finish, poll restarting after signals
// with what is left of the time-out.
IoResult<void> wait_connected(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::unexpected(error_from_code(ETIMEDOUT));
    pollfd watched{fd, POLLOUT, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return std::unexpected(last_error());
  }
  int code = 0;
  socklen_t length = sizeof code;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) return std::unexpected(last_error());
  if (code != 0) return std::unexpected(error_from_code(code));
  return {};
}

IoResult<void> make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

void TcpStream::close() {
  if (socket_ != kNoHandle) {
    ::close(as_fd(socket_));
    socket_ = kNoHandle;
  }
}

IoResult<void> TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(as_fd(socket_), SO_RCVTIMEO, timeout);
}

IoResult<void> TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(as_fd(socket_), SO_SNDTIMEO, timeout);
}

// A time-out shows as EAGAIN, which the error mapping reports as TimedOut.
IoResult<std::size_t> TcpStream::read_some(std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = recv(as_fd(socket_), out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// MSG_NOSIGNAL: a peer that closed gives EPIPE instead of killing us.
IoResult<std::size_t> TcpStream::write_some(std::span<const std::byte> bytes) {
  for (;;) {
    const ssize_t n = send(as_fd(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

IoResult<TcpStream> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(last_error());
  TcpStream stream(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINTR leaves the connect running in the background, like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
    if (auto connected = wait_connected(fd, timeout); !connected) return std::unexpected(connected.error());
  }
  if (auto blocking = make_blocking(fd); !blocking) return std::unexpected(blocking.error());
  return stream;
}

}  // namespace vemtra::os
