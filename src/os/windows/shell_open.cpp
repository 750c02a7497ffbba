// Windows: ShellExecuteW "open", as the desktop starts a program.
#include "os/shell_open.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "os/system_error.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

std::wstring parameter_text(const std::vector<std::string>& arguments) {
  std::wstring text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += L' ';
    const std::wstring wide = widen(argument);
    if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) {
      text += wide;
      continue;
    }
    text += L'"';
    for (const wchar_t c : wide) {
      if (c == L'"') text += L'\\';
      text += c;
    }
    text += L'"';
  }
  return text;
}

}  // namespace

IoResult<void> shell_open(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
  const std::wstring parameters = parameter_text(arguments);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  // Values above 32 mean success; the others are old error codes, and the
  // thread's last error holds the real one.
  if (reinterpret_cast<std::intptr_t>(result) > 32) return {};
  const DWORD code = GetLastError();
  return std::unexpected(error_from_code(code != 0 ? static_cast<long>(code)
                                                   : static_cast<long>(reinterpret_cast<std::intptr_t>(result))));
}

}  // namespace vemtra::os
