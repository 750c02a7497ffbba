// POSIX: a SOCK_CLOEXEC socket. SO_REUSEADDR gives the bind rules of Windows'
// default: a port is refused while something listens on it, not while old
// connections linger in TIME_WAIT.
#include "os/tcp_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/system_error.hpp"

namespace vemtra::os {

void TcpListener::close() {
  if (socket_ != kNoHandle) {
    ::close(static_cast<int>(socket_));
    socket_ = kNoHandle;
  }
}

IoResult<std::uint16_t> TcpListener::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_error());
  }
  return ntohs(address.sin_port);
}

IoResult<TcpListener> listen_on_loopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(last_error());
  TcpListener listener(fd);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, kListenBacklog) != 0) {
    return std::unexpected(last_error());
  }
  return listener;
}

}  // namespace vemtra::os
