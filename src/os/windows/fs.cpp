// Windows: entry status from CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT
// and GetFileInformationByHandle(Ex), listings from FindFirstFileExW, and
// canonical paths from GetFinalPathNameByHandleW.
#include "os/fs.hpp"

#include <windows.h>

#include <vector>

#include "os/file.hpp"
#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// Attribute bits are copied unchanged from Windows, so the portable constants must equal the
// Windows values.
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kFileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// For example, a high half of 1 and a low half of 5 give 4294967301.
std::uint64_t join_halves(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Takes attributes, size and link count from one query. The reparse tag is asked for only when the
// attributes name a reparse point, and it stays 0 if that second query does not report one.
IoResult<EntryStatus> status_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::unexpected(last_error());
  EntryStatus out;
  out.attributes = info.dwFileAttributes;
  out.size = join_halves(info.nFileSizeHigh, info.nFileSizeLow);
  out.link_count = info.nNumberOfLinks;
  if (out.has(kFileAttributeReparsePoint)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
      return std::unexpected(last_error());
    }
    out.reparse_tag = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? tag.ReparseTag : 0;
  }
  return out;
}

// The entry as its folder lists it, for entries that cannot be opened.
IoResult<EntryStatus> status_from_folder_lookup(const std::filesystem::path& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  FindClose(find);
  EntryStatus out;
  out.attributes = data.dwFileAttributes;
  out.size = join_halves(data.nFileSizeHigh, data.nFileSizeLow);
  // For a reparse point, dwReserved0 in the find data holds its tag; the link count stays as
  // EntryStatus sets it.
  if (out.has(kFileAttributeReparsePoint)) out.reparse_tag = data.dwReserved0;
  return out;
}

// Closes its handle when it goes out of scope, unless the handle is INVALID_HANDLE_VALUE, the
// value CreateFileW returns on failure.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

// Access 0 asks only for attributes, backup semantics lets folders open, and the reparse flag
// describes a link itself rather than its target.
IoResult<EntryStatus> read_entry_status(const std::filesystem::path& path) {
  const OwnedHandle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // An entry that cannot be opened is looked up through its folder instead; if that lookup fails
    // too, the error from the open is returned.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      if (auto found = status_from_folder_lookup(path)) return found;
    }
    return std::unexpected(error_from_code(static_cast<long>(code)));
  }
  return status_of_handle(h.get());
}

// No link target is read on Windows: the result is always empty.
std::optional<std::filesystem::path> system_link_target(const std::filesystem::path&) { return std::nullopt; }

IoResult<EntryStatus> File::read_status() const {
  return status_of_handle(reinterpret_cast<HANDLE>(handle_));
}

// pending is needed because FindFirstFileExW returns the first entry itself, while FindNextFileW
// returns only the ones after it.
struct EntryListing::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  std::filesystem::path folder;
  WIN32_FIND_DATAW pending{};  // the first entry, found when the search began
  bool has_pending = false;
  ~State() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

EntryListing::EntryListing() = default;
EntryListing::~EntryListing() = default;
EntryListing::EntryListing(EntryListing&&) noexcept = default;
EntryListing& EntryListing::operator=(EntryListing&&) noexcept = default;
EntryListing::EntryListing(std::unique_ptr<State> state) : state_(std::move(state)) {}

IoResult<std::optional<DirectoryEntry>> EntryListing::next() {
  // A default or moved-from listing, or a folder with nothing to list, has no search handle, so it
  // ends at once.
  if (!state_ || state_->find == INVALID_HANDLE_VALUE) return std::nullopt;
  for (;;) {
    WIN32_FIND_DATAW data{};
    if (state_->has_pending) {
      data = state_->pending;
      state_->has_pending = false;
    } else if (!FindNextFileW(state_->find, &data)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return std::nullopt;
      return std::unexpected(last_error());
    }
    const std::wstring_view name = data.cFileName;
    // The folder's own . and .. entries are skipped, so only its children are returned.
    if (name == L"." || name == L"..") continue;
    std::filesystem::path name_path{std::wstring(name)};
    return DirectoryEntry{name_path, state_->folder / name_path};
  }
}

// The pattern folder\* matches every entry; ERROR_FILE_NOT_FOUND becomes an empty listing rather
// than an error.
IoResult<EntryListing> list_entries(const std::filesystem::path& folder) {
  auto state = std::make_unique<EntryListing::State>();
  state->folder = folder;
  const std::filesystem::path pattern = folder / L"*";
  state->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->pending,
                                 FindExSearchNameMatch, nullptr, 0);
  if (state->find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return EntryListing(std::move(state));
    return std::unexpected(last_error());
  }
  state->has_pending = true;
  return EntryListing(std::move(state));
}

// Links are followed to the final target, because no reparse flag is given. Flags 0 ask for the
// normalized name with a drive letter, which usually begins with \\?\.
IoResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  const OwnedHandle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return std::unexpected(last_error());
    // Too small: n is the size needed, the terminating null included.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(n);
  }
}

IoResult<void> create_directory(const std::filesystem::path& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return std::unexpected(last_error());
  return {};
}

// The status passed in decides which call is made, so it must describe the entry as it is now;
// RemoveDirectoryW also needs the folder to be empty.
IoResult<void> remove_entry(const std::filesystem::path& path, const EntryStatus& status) {
  // A directory junction or link is removed as a folder, which leaves its target alone.
  const BOOL done = status.has(kFileAttributeDirectory) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!done) return std::unexpected(last_error());
  return {};
}

}  // namespace vemtra::os
