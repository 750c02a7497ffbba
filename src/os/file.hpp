// An owned file handle (a file descriptor on POSIX, a HANDLE on Windows) and
// the ways this program opens files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "os/fs.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

// A descriptor or a HANDLE, held as an integer so that no system header
// leaks out of the OS layer. -1 is "none" on both systems.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool is_open() const { return handle_ != kNoHandle; }
  NativeHandle native_handle() const { return handle_; }
  // Gives up ownership without closing.
  NativeHandle release();
  // A second handle on the same open file (one file position), with the same
  // access; like every handle made here it is not inherited by children.
  IoResult<File> duplicate() const;
  void close();

  // One write; returns how many bytes were taken.
  IoResult<std::size_t> write_some(std::span<const std::byte> bytes);
  // Repeats partial writes until every byte is written; a write that takes
  // no byte is an error.
  IoResult<void> write_all(std::span<const std::byte> bytes);
  IoResult<void> write_all(std::string_view text) { return write_all(std::as_bytes(std::span(text))); }
  // One read; 0 means end of file.
  IoResult<std::size_t> read_some(std::span<std::byte> out);
  IoResult<void> flush_to_disk();
  // The open entry's attributes, size, reparse tag and link count.
  IoResult<EntryStatus> read_status() const;

 private:
  NativeHandle handle_ = kNoHandle;
};

// Whether opening follows a link in the last component.
enum class LinkPolicy { Follow, NoFollow };

// Opens an existing file for reading; others may read, write, rename or
// delete it meanwhile. A folder is refused. POSIX: never waits on a FIFO.
IoResult<File> open_for_read(const std::filesystem::path& path, LinkPolicy links);

// Creates a new file for writing and fails with AlreadyExists when any entry
// of that name exists (a link included, never followed); others may read,
// write, rename or delete it meanwhile. POSIX: only the owner may read it.
IoResult<File> create_new_for_write(const std::filesystem::path& path);

// Opens for writing: creates the file when missing, truncates it to length
// 0 when it exists; others may read, write, rename or delete it meanwhile.
IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path);

// Who may run a file that this program writes (POSIX only: Windows runs a
// file by its name).
enum class FileMode { Data, Program };

// The same for a file of the update manager: a link in the last component
// is not followed, and on POSIX only the owner may read it (and run it as a
// Program).
IoResult<File> create_or_truncate_for_write(const std::filesystem::path& path, FileMode mode);

// Writes the bytes as the file's whole content: created or truncated as
// above, written, closed; not flushed to disk.
IoResult<void> write_whole_file(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                FileMode mode = FileMode::Data);

// Reads from the current position to the end.
IoResult<std::string> read_to_end(File& file);

// The same, but stops after `limit` bytes, however long the file is.
IoResult<std::string> read_at_most(File& file, std::size_t limit);

// Reads a file whole that must be a regular file of at most `limit` bytes;
// a link in the last component is not followed. A link, a folder, a device,
// a FIFO or a socket is refused (InvalidData), and so is a longer file,
// before memory is taken for it; memory that cannot be had is an error
// (Other), never an exception. Each text names the file.
IoResult<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Opens for appending: creates the file when missing, keeps its content,
// every write lands at the end; others may read, write, rename or delete it
// meanwhile. No read access.
IoResult<File> open_for_append(const std::filesystem::path& path);

}  // namespace vemtra::os
