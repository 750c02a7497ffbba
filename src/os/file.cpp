// Parts of File that do not depend on the operating system.
#include "os/file.hpp"

#include <utility>

namespace vemtra::os {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() { close(); }

NativeHandle File::release() { return std::exchange(handle_, kNoHandle); }

IoResult<void> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = write_some(bytes);
    if (!written) return std::unexpected(written.error());
    bytes = bytes.subspan(*written);
  }
  return {};
}

}  // namespace vemtra::os
