// The two ways a launch reports a local server that did not start or did not
// stay up.
#pragma once

#include <filesystem>

#include "process_guard/server_child.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr char kServerStoppedBeforeStartup[] =
    "The local Vemtra server stopped before startup completed. See server.log in the app data directory.";

// Fails when the server has already exited, whatever its exit code; an error
// of the check itself is returned unchanged.
IoResult<void> check_server_alive(ServerChild& child);

// Logs "Server spawn failed for {program}: {cause}" to startup.log in
// `data_dir` and returns the start-up error.
IoError server_spawn_failed(const std::filesystem::path& data_dir, const std::filesystem::path& program,
                            IoError cause);

}  // namespace vemtra
