// Parts of TcpStream that do not depend on the operating system.
#include "os/tcp.hpp"

#include <utility>

namespace vemtra::os {

TcpStream::~TcpStream() { close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept : socket_(std::exchange(other.socket_, kNoHandle)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, kNoHandle);
  }
  return *this;
}

IoResult<void> TcpStream::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = write_some(bytes);
    if (!written) return std::unexpected(written.error());
    bytes = bytes.subspan(*written);
  }
  return {};
}

}  // namespace vemtra::os
