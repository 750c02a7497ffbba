// Windows: HANDLEs from CreateFileW.
#include "os/file.hpp"

#include <windows.h>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// NativeHandle holds a HANDLE's bits; this cast hands them back to the API.
HANDLE as_handle(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

// A second close does nothing, because the handle is reset to kNoHandle after the first one.
void File::close() {
  if (handle_ != kNoHandle) {
    CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
  }
}

// The copy has the same access rights, cannot be inherited, and is owned by the new File apart
// from this one.
IoResult<File> File::duplicate() const {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), as_handle(handle_), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(last_error());
  }
  return File(reinterpret_cast<NativeHandle>(copy));
}

IoResult<std::size_t> File::write_some(std::span<const std::byte> bytes) {
  DWORD written = 0;
  // WriteFile takes a DWORD count, so one call passes at most 0x40000000 bytes. A 3 GiB span
  // writes at most 1 GiB here and leaves the rest for further calls.
  const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) {
    return std::unexpected(last_error());
  }
  return static_cast<std::size_t>(written);
}

// Returns 0 at the end of a file as well as at a closed pipe; reads are capped at 0x40000000
// bytes, the same as writes.
IoResult<std::size_t> File::read_some(std::span<std::byte> out) {
  DWORD got = 0;
  const DWORD chunk = out.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(out.size());
  if (!ReadFile(as_handle(handle_), out.data(), chunk, &got, nullptr)) {
    // The write end of a pipe was closed: that is the end of the stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(last_error());
  }
  return static_cast<std::size_t>(got);
}

IoResult<void> File::flush_to_disk() {
  if (!FlushFileBuffers(as_handle(handle_))) return std::unexpected(last_error());
  return {};
}

IoResult<File> open_for_read(const std::filesystem::path& path, LinkPolicy links) {
  // With NoFollow, a link or other reparse point is opened itself rather than its target.
  const DWORD flags = links == LinkPolicy::NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  // Sharing everything lets other handles read, write, rename or delete the file while this one is
  // open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<NativeHandle>(h));
}

IoResult<File> create_new_for_write(const std::filesystem::path& path) {
  // CREATE_NEW fails when any entry already exists at path, so an existing file is never
  // truncated.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<NativeHandle>(h));
}

IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path) {
  // This overload follows a link at path and truncates the link's target.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<NativeHandle>(h));
}

IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path, FileMode) {
  // The FileMode is not used here; FILE_FLAG_OPEN_REPARSE_POINT keeps a link at path from being
  // followed.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<NativeHandle>(h));
}

IoResult<File> open_for_append(const std::filesystem::path& path) {
  // Append access without FILE_WRITE_DATA: every write lands at the end.
  const DWORD access = FILE_GENERIC_WRITE & ~FILE_WRITE_DATA;
  // OPEN_ALWAYS creates the file when it is missing and keeps the contents of one that exists.
  HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return File(reinterpret_cast<NativeHandle>(h));
}

}  // namespace vemtra::os
