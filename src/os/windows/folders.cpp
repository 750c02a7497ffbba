// Windows: the known folders through SHGetKnownFolderPath (flags 0, no
// token), the temporary folder and the module path through GetModuleFileNameW.
#include "os/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// The text from SHGetKnownFolderPath must be freed whether the call succeeds or not, so both paths
// free it. The low 16 bits of a failing HRESULT become the error code.
IoResult<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR text = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &text);
  if (FAILED(result)) {
    CoTaskMemFree(text);
    return std::unexpected(error_from_code(HRESULT_CODE(result)));
  }
  std::filesystem::path path(text);
  CoTaskMemFree(text);
  return path;
}

using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W is new in Windows 11 (and later Windows 10 updates); older
// systems, Wine 8 among them, have only GetTempPathW.
GetTempPathFunction temp_path_function() {
  // kernel32.dll is always loaded in a process, so looking it up loads nothing.
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC newer = kernel32 != nullptr ? GetProcAddress(kernel32, "GetTempPath2W") : nullptr;
  // The cast goes through void* to convert between function pointer types.
  if (newer != nullptr) return reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(newer));
  return &GetTempPathW;
}

}  // namespace

IoResult<std::filesystem::path> temp_folder() {
  const GetTempPathFunction get_temp_path = temp_path_function();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    // When the buffer fits, n is the length without the null; otherwise n is the size needed, null
    // included. For a 300-character path, the first call returns 301, which is not below 261, so
    // the buffer grows to 302 and the second call returns 300.
    const DWORD n = get_temp_path(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::unexpected(last_error());
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(n + 1);
  }
}

IoResult<std::filesystem::path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

IoResult<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

IoResult<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small truncates the name and returns the buffer's own size. So n equal
    // to the size means try again, with the size doubling from 260 to 520 and on.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_error());
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vemtra::os
