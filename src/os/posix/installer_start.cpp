// POSIX: the program with this process's own standard streams; the handle is
// let go at once.
#include "os/installer_start.hpp"

#include "os/process.hpp"

namespace vemtra::os {

IoResult<void> start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.program = program;
  options.arguments = arguments;
  options.stdin_stream = Stdio::inherit();
  auto spawned = spawn_process(options);
  if (!spawned) return std::unexpected(spawned.error());
  return {};
}

}  // namespace vemtra::os
