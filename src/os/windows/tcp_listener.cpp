// Windows: a Winsock socket created without inheritance. No SO_REUSEADDR:
// on Windows it would let another socket take a port that is in use.
#include "os/tcp_listener.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "os/windows/winsock.hpp"

namespace vemtra::os {
namespace {

SOCKET as_socket(NativeHandle h) { return static_cast<SOCKET>(h); }

}  // namespace

// Setting socket_ back to kNoHandle after closesocket turns a second call into a no-op.
void TcpListener::close() {
  if (socket_ != kNoHandle) {
    closesocket(as_socket(socket_));
    socket_ = kNoHandle;
  }
}

// The port is read back from the bound socket, so this reports the port the system chose when
// listen_on_loopback was given port 0.
IoResult<std::uint16_t> TcpListener::local_port() const {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(as_socket(socket_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(last_socket_error());
  }
  return ntohs(address.sin_port);
}

IoResult<TcpListener> listen_on_loopback(std::uint16_t port) {
  if (auto started = ensure_winsock(); !started) return std::unexpected(started.error());
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of processes this one starts, so a child
  // cannot keep the port open.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_socket_error());
  TcpListener listener(static_cast<NativeHandle>(s));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Binding to loopback means only this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If bind fails, listen is never called, and the error returned is the one from the call that
  // failed.
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, kListenBacklog) != 0) {
    return std::unexpected(last_socket_error());
  }
  return listener;
}

}  // namespace vemtra::os
