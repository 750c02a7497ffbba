// Windows: OpenProcess, QueryFullProcessImageNameW, GetProcessTimes and a Toolhelp snapshot.
#include "os/process_info.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// 32768 units is the largest image path these functions will read.
constexpr DWORD kImagePathUnits = 32768;

class SnapshotHandle {
 public:
  explicit SnapshotHandle(HANDLE h) : h_(h) {}
  // INVALID_HANDLE_VALUE is what a failed CreateToolhelp32Snapshot returns, so it is never closed.
  ~SnapshotHandle() { if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_); }
  SnapshotHandle(const SnapshotHandle&) = delete;
  SnapshotHandle& operator=(const SnapshotHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

IoResult<std::filesystem::path> own_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_error());
    // GetModuleFileNameW fills the whole buffer when the path is cut short, so only n < size
    // proves the path is whole.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    // The buffer doubles from MAX_PATH: 260, 520, and so on up to 33280. A path still cut short at
    // 33280 gives an insufficient-buffer error instead of growing further.
    if (buffer.size() >= kImagePathUnits) return std::unexpected(error_from_code(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

IoResult<Process> open_process(std::uint32_t pid, ProcessAccess access) {
  // QueryOnly gives limited query rights alone; the other access level adds the wait and terminate
  // rights that Process::wait, try_wait and kill use.
  const DWORD rights = access == ProcessAccess::QueryOnly
                           ? PROCESS_QUERY_LIMITED_INFORMATION
                           : SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
  HANDLE h = OpenProcess(rights, FALSE, pid);
  if (!h) return std::unexpected(last_error());
  return Process(reinterpret_cast<NativeHandle>(h), static_cast<int>(pid));
}

std::optional<std::filesystem::path> process_image_path(const Process& process) {
  std::vector<wchar_t> buffer(kImagePathUnits);
  // units goes in as the buffer's size and comes back as the length of the path, without its null.
  DWORD units = kImagePathUnits;
  if (!QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(process.native_handle()), 0, buffer.data(), &units)) {
    return std::nullopt;
  }
  return std::filesystem::path(std::wstring(buffer.data(), units));
}

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  SnapshotHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot.get(), &entry); ok; ok = Process32NextW(snapshot.get(), &entry)) {
    // The parent of the first snapshot entry with this pid is returned; a pid missing from the
    // snapshot gives none.
    if (entry.th32ProcessID == pid) return entry.th32ParentProcessID;
  }
  return std::nullopt;
}

std::optional<ProcessStartTime> process_start_time(const Process& process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(reinterpret_cast<HANDLE>(process.native_handle()), &creation, &exit, &kernel, &user)) {
    return std::nullopt;
  }
  // The creation FILETIME, a count of 100-nanosecond intervals since 1601, is joined into one
  // 64-bit value with its high half first.
  return (static_cast<ProcessStartTime>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

void wait_for_exit(const Process& process, std::chrono::milliseconds limit) {
  // This returns when the process ends or the limit runs out, whichever comes first; the result of
  // the wait is not passed on.
  WaitForSingleObject(reinterpret_cast<HANDLE>(process.native_handle()), static_cast<DWORD>(limit.count()));
}

}  // namespace vemtra::os
