// Parts of File that do not depend on the operating system.
#include "os/file.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "os/path_text.hpp"

namespace vemtra::os {
namespace {

constexpr std::string_view kWriteTookNoBytes = "The system accepted no more bytes while the file was written.";
constexpr std::string_view kNotARegularFile = "{} is not a regular file";
constexpr std::string_view kLargerThan = "{} is larger than {} bytes";
constexpr std::string_view kNoMemoryFor = "{} could not be read: there is not enough memory for its {} bytes";

std::unexpected<IoError> not_a_regular_file(const std::filesystem::path& path) {
  return io_error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(kNotARegularFile), display_path(path.filename())));
}

std::unexpected<IoError> larger_than(const std::filesystem::path& path, std::size_t limit) {
  return io_error(IoErrorKind::InvalidData,
                  fmt::format(fmt::runtime(kLargerThan), display_path(path.filename()), limit));
}

bool is_plain_file(const EntryStatus& status) {
  return !status.has(kFileAttributeDirectory) && !status.has(kFileAttributeReparsePoint);
}

// Reads to the end into a buffer sized for `expected` bytes, grown when the
// file holds more (a device reports no size), and never past limit + 1.
IoResult<std::string> read_bounded(File& file, const std::filesystem::path& path, std::uint64_t expected,
                                   std::size_t limit) {
  std::string out;
  std::size_t filled = 0;
  try {
    // One byte more than expected tells that the file grew meanwhile.
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, limit)) + 1);
    for (;;) {
      if (filled == out.size()) {
        if (filled > limit) return larger_than(path, limit);
        out.resize(std::min(limit + 1, out.size() * 2));
      }
      auto got = file.read_some(std::as_writable_bytes(std::span(out).subspan(filled)));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      filled += *got;
    }
  } catch (const std::bad_alloc&) {
    return io_error(IoErrorKind::Other,
                    fmt::format(fmt::runtime(kNoMemoryFor), display_path(path.filename()), expected));
  }
  out.resize(filled);
  return out;
}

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

IoResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // The entry itself first: POSIX refuses to open a link without saying what it is.
  auto entry = read_entry_status(path);
  if (!entry) return std::unexpected(entry.error());
  if (!is_plain_file(*entry)) return not_a_regular_file(path);
  auto file = open_for_read(path, LinkPolicy::NoFollow);
  if (!file) return std::unexpected(file.error());
  // What was opened, in case the entry was replaced after the first look.
  auto status = file->read_status();
  if (!status) return std::unexpected(status.error());
  if (!is_plain_file(*status)) return not_a_regular_file(path);
  if (status->size > limit) return larger_than(path, limit);
  return read_bounded(*file, path, status->size, limit);
}

}  // namespace vemtra::os
