// Parts of TcpListener that do not depend on the operating system.
#include "os/tcp_listener.hpp"

#include <utility>

namespace vemtra::os {

TcpListener::~TcpListener() { close(); }

TcpListener::TcpListener(TcpListener&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoHandle)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, kNoHandle);
  }
  return *this;
}

}  // namespace vemtra::os
