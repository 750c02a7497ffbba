// A server that exited early and a server that could not be started: the
// messages the user sees and the startup.log line.
#include "process_guard/server_start_messages.hpp"

#include <fmt/format.h>

#include "main/startup_log.hpp"
#include "os/path_text.hpp"

namespace vemtra {

inline constexpr char kServerSpawnFailedLog[] = "Server spawn failed for {}: {}";
inline constexpr char kCouldNotStartServer[] = "Could not start the local Vemtra server: {}";

IoResult<void> check_server_alive(ServerChild& child) {
  auto exited = child.process().try_wait();
  if (!exited) return std::unexpected(exited.error());
  if (exited->has_value()) return io_error(IoErrorKind::Other, kServerStoppedBeforeStartup);
  return {};
}

IoError server_spawn_failed(const std::filesystem::path& data_dir, const std::filesystem::path& program,
                            IoError cause) {
  append_startup_log(data_dir, fmt::format(kServerSpawnFailedLog, os::display_path(program), cause.text()));
  return IoError(IoErrorKind::Other, fmt::format(kCouldNotStartServer, cause.text()));
}

}  // namespace vemtra
