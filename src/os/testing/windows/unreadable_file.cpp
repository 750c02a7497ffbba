// Windows: a handle that shares nothing keeps every other reader out.
#include "os/testing/unreadable_file.hpp"

#include <windows.h>

#include "os/system_error.hpp"

namespace vemtra::os::testing {

IoResult<bool> run_while_unreadable(const std::filesystem::path& path, const std::function<bool()>& probe) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  const bool result = probe();
  CloseHandle(h);
  return result;
}

}  // namespace vemtra::os::testing
