// Windows: the known folders through SHGetKnownFolderPath (flags 0, no
// token) and the module path through GetModuleFileNameW.
#include "os/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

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

}  // namespace

IoResult<std::filesystem::path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }

IoResult<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }

IoResult<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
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
