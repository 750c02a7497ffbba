// Windows: a non-inheritable Winsock socket, connected in non-blocking mode
// so that select can bound the wait, then switched back to blocking reads
// and writes bounded by SO_RCVTIMEO and SO_SNDTIMEO (error 10060 on expiry).
#include "os/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "os/system_error.hpp"
#include "os/windows/winsock.hpp"

namespace vemtra::os {
namespace {

SOCKET as_socket(NativeHandle h) { return static_cast<SOCKET>(h); }

// A buffer larger than INT_MAX is cut down to INT_MAX, so a single read or write can move fewer
// bytes than asked.
int clamp_length(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

IoResult<void> set_timeout(SOCKET s, int option, std::chrono::milliseconds timeout) {
  // A timeout of 0 means no timeout at all in Winsock, so every value is clamped to at least 1 ms;
  // for example, 0 or -5 becomes 1 ms.
  const DWORD ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, MAXDWORD));
  if (setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) {
    return std::unexpected(last_socket_error());
  }
  return {};
}

// FIONBIO switches the socket between non-blocking mode (1) and blocking mode (0).
IoResult<void> set_non_blocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  if (ioctlsocket(s, FIONBIO, &mode) != 0) return std::unexpected(last_socket_error());
  return {};
}

// A refused connection shows in the exception set, with its cause in SO_ERROR.
IoResult<void> wait_connected(SOCKET s, std::chrono::milliseconds timeout) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // A negative timeout is treated as 0, so select only checks once. 1500 ms becomes {1 s, 500000
  // µs}.
  const auto ms = std::max<std::chrono::milliseconds::rep>(timeout.count(), 0);
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  // On Windows select ignores its first argument, so 0 is passed.
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  if (ready == SOCKET_ERROR) return std::unexpected(last_socket_error());
  // When select times out, the result is WSAETIMEDOUT, so it maps to TimedOut just as a read that
  // runs out of time does.
  if (ready == 0) return std::unexpected(error_from_code(WSAETIMEDOUT));
  if (FD_ISSET(s, &failed)) {
    int code = 0;
    int length = sizeof code;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
    // If SO_ERROR gives no code, the failure is reported as a refused connection.
    return std::unexpected(error_from_code(code != 0 ? code : WSAECONNREFUSED));
  }
  return {};
}

}  // namespace

void TcpStream::close() {
  if (socket_ != kNoHandle) {
    closesocket(as_socket(socket_));
    socket_ = kNoHandle;
  }
}

IoResult<void> TcpStream::set_read_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(as_socket(socket_), SO_RCVTIMEO, timeout);
}

IoResult<void> TcpStream::set_write_timeout(std::chrono::milliseconds timeout) {
  return set_timeout(as_socket(socket_), SO_SNDTIMEO, timeout);
}

IoResult<std::size_t> TcpStream::read_some(std::span<std::byte> out) {
  const int n = recv(as_socket(socket_), reinterpret_cast<char*>(out.data()), clamp_length(out.size()), 0);
  // A result of 0 is not an error; it means the peer has closed its side.
  if (n == SOCKET_ERROR) return std::unexpected(last_socket_error());
  return static_cast<std::size_t>(n);
}

IoResult<std::size_t> TcpStream::write_some(std::span<const std::byte> bytes) {
  const int n = send(as_socket(socket_), reinterpret_cast<const char*>(bytes.data()), clamp_length(bytes.size()), 0);
  if (n == SOCKET_ERROR) return std::unexpected(last_socket_error());
  return static_cast<std::size_t>(n);
}

IoResult<TcpStream> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  if (auto started = ensure_winsock(); !started) return std::unexpected(started.error());
  // SO_RCVTIMEO and SO_SNDTIMEO only take effect on overlapped sockets.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_socket_error());
  // From here the socket is held by stream, which is also what gets returned on success.
  TcpStream stream(static_cast<NativeHandle>(s));
  // Non-blocking mode makes connect return at once, so wait_connected can limit how long it waits.
  if (auto mode = set_non_blocking(s, true); !mode) return std::unexpected(mode.error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // WSAEWOULDBLOCK means the connection is still in progress; any other error fails straight
    // away.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_socket_error());
    if (auto connected = wait_connected(s, timeout); !connected) return std::unexpected(connected.error());
  }
  // The socket goes back to blocking mode, so read_some and write_some block, limited only by the
  // timeouts set on them.
  if (auto mode = set_non_blocking(s, false); !mode) return std::unexpected(mode.error());
  return stream;
}

}  // namespace vemtra::os
