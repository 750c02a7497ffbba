// Parts of File that do not depend on the operating system.
#include "os/file.hpp"

#include <string>
#include <utility>

namespace vemtra::os {
namespace {

constexpr std::string_view kWriteTookNoBytes = "The system accepted no more bytes while the file was written.";

}  // namespace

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
    // A file that takes nothing would keep this loop going for ever.
    if (*written == 0) return io_error(IoErrorKind::Other, std::string(kWriteTookNoBytes));
    bytes = bytes.subspan(*written);
  }
  return {};
}

IoResult<void> write_whole_file(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                FileMode mode) {
  auto file = create_or_truncate_for_write(path, mode);
  if (!file) return std::unexpected(file.error());
  return file->write_all(bytes);
}

IoResult<std::string> read_to_end(File& file) {
  std::string out;
  std::byte buffer[8192];
  for (;;) {
    auto got = file.read_some(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

IoResult<std::string> read_at_most(File& file, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    auto got = file.read_some(std::as_writable_bytes(std::span(out).subspan(filled)));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  out.resize(filled);
  return out;
}

}  // namespace vemtra::os
