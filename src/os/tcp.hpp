// A TCP client connection to a port on the IPv4 loopback address, with a
// connect time-out and separately settable read and write time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

class TcpStream {
 public:
  TcpStream() = default;
  // Takes ownership of a connected socket.
  explicit TcpStream(NativeHandle socket) : socket_(socket) {}
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;

  bool is_open() const { return socket_ != kNoHandle; }
  void close();

  // A read or a write that waits longer than its time-out fails with kind
  // TimedOut. Durations under a millisecond count as one millisecond, since
  // zero would mean "wait for ever" to the system.
  IoResult<void> set_read_timeout(std::chrono::milliseconds timeout);
  IoResult<void> set_write_timeout(std::chrono::milliseconds timeout);

  // One read of at most out.size() bytes; 0 means the peer closed.
  IoResult<std::size_t> read_some(std::span<std::byte> out);
  // Repeats partial writes until every byte is written.
  IoResult<void> write_all(std::span<const std::byte> bytes);
  IoResult<void> write_all(std::string_view text) { return write_all(std::as_bytes(std::span(text))); }

 private:
  IoResult<std::size_t> write_some(std::span<const std::byte> bytes);

  NativeHandle socket_ = kNoHandle;
};

// Connects to 127.0.0.1:port; a connection not made within `timeout` fails
// with kind TimedOut. The socket is never inherited by child processes.
IoResult<TcpStream> connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace vemtra::os
