// A listening IPv4 TCP socket on 127.0.0.1 that only holds its port: nothing
// accepts on it. Child processes never inherit it.
#pragma once

#include <cstdint>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

class TcpListener {
 public:
  TcpListener() = default;
  explicit TcpListener(NativeHandle socket) : socket_(socket) {}
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;

  bool is_open() const { return socket_ != kNoHandle; }
  // The port the socket is bound to, as the system reports it.
  IoResult<std::uint16_t> local_port() const;
  void close();

 private:
  NativeHandle socket_ = kNoHandle;
};

inline constexpr int kListenBacklog = 128;

// Binds 127.0.0.1:port (0: the system picks a free port) and listens.
IoResult<TcpListener> listen_on_loopback(std::uint16_t port);

}  // namespace vemtra::os
