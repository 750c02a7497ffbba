// Windows: GetEnvironmentVariableW, with the value accepted only when it is
// well-formed UTF-16.
#include "os/environment.hpp"

#include <windows.h>

#include <vector>

#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

bool is_well_formed_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), DWORD(buffer.size()));
    // An empty value also gives 0, but leaves the last error alone.
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) {
      const std::wstring_view value(buffer.data(), length);
      if (!is_well_formed_utf16(value)) return std::nullopt;
      return narrow(value);
    }
    buffer.resize(length);  // the size it needs, NUL included
  }
}

}  // namespace vemtra::os
