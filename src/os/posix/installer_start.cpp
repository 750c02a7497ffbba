// POSIX: there is no open verb, so an installer starts the same way as a
// file opened by the shell: the program with this process's standard streams.
#include "os/installer_start.hpp"

#include "os/shell_open.hpp"

namespace vemtra::os {

IoResult<void> start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  return shell_open(program, arguments);
}

}  // namespace vemtra::os
