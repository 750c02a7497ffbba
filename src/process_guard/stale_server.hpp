// Stops a local server that an earlier launch left listening on the saved
// port, under a narrow rule: it must listen on that port, run this
// installation's runtime, and not be the child of a running instance of this
// very executable. Nothing else that holds the port is touched.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/io_error.hpp"

namespace vemtra {

// True only when both paths canonicalise and the results are equal,
// component by component, letter case counting.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the process that started `pid` is positively found to run
// `executable`; a parent that cannot be found, opened or read does not.
bool parent_runs_executable(std::uint32_t pid, const std::filesystem::path& executable);

// Whether at least one process was stopped.
IoResult<bool> stop_stale_server(std::uint16_t port, const std::filesystem::path& node_path);

}  // namespace vemtra
