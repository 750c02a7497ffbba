// Windows: a handle that shares nothing keeps every other reader out.
#include "os/testing/unreadable_file.hpp"

#include <windows.h>

#include "os/system_error.hpp"

namespace vemtra::os::testing {

IoResult<bool> run_while_unreadable(const std::filesystem::path& path, const std::function<bool()>& probe) {
  // Backup semantics: a folder opens too, and a listing needs to read it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  const bool result = probe();
  CloseHandle(h);
  return result;
}

IoResult<bool> run_while_unlistable(const std::filesystem::path& folder, const std::function<bool()>& probe) {
  return run_while_unreadable(folder, probe);
}

}  // namespace vemtra::os::testing
