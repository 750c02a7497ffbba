// POSIX: the file is started as a program; the handle is let go at once.
#include "os/shell_open.hpp"

#include "os/process.hpp"

namespace vemtra::os {

IoResult<void> shell_open(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.program = file;
  options.arguments = arguments;
  options.stdin_stream = Stdio::inherit();
  auto spawned = spawn_process(options);
  if (!spawned) return std::unexpected(spawned.error());
  return {};
}

}  // namespace vemtra::os
