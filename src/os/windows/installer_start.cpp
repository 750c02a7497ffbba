// Windows: CreateProcessW as the desktop starts a program, with nothing of
// this process's own handles but what the system passes on by default.
#include "os/installer_start.hpp"

#include <windows.h>

#include "os/system_error.hpp"
#include "os/windows/quoted_command_line.hpp"

namespace vemtra::os {

IoResult<void> start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  auto line = quoted_command_line(program, arguments);
  if (!line) return std::unexpected(line.error());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No inheritance: every inheritable handle of this process would
  // otherwise reach the installer too.
  if (!CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &startup, &info)) {
    return std::unexpected(last_error());
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace vemtra::os
