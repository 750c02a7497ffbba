// Stops a local server that an earlier launch left listening on the saved
// port, under a narrow rule: it must listen on that port, run this
// installation's runtime, and not be the child of a running instance of this
// very executable. Nothing else that holds the port is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "os/process.hpp"
#include "os/process_info.hpp"
#include "process_guard/listener_table.hpp"
#include "support/io_error.hpp"

namespace vemtra {

// True only when both paths canonicalise and the results are equal,
// component by component, letter case counting.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The id of the process that started the process `pid`, or none.
using ParentLookup = std::function<std::optional<std::uint32_t>(std::uint32_t pid)>;

// Whether the process that started `candidate` is positively found to run
// `executable`. A parent that cannot be found, opened or read does not, and
// neither does one that started after the candidate: the system has given
// the exited parent's id to a later process.
bool parent_runs_executable(const os::Process& candidate, const std::filesystem::path& executable,
                            const ParentLookup& parent_of = os::parent_process_id);

// The system calls a test stands in for, the system's own otherwise: the
// listener table, whose owners Wine does not report; the parent lookup,
// since no test can make the system give an exited parent's id to a later
// process; and the termination, which the system cannot be made to refuse
// for a process that it let us open with the right to end it.
struct StaleServerCalls {
  ListenerTableQuery listener_table = os::query_ipv4_listener_table;
  ParentLookup parent_of = os::parent_process_id;
  std::function<IoResult<void>(os::Process&)> terminate = [](os::Process& process) { return process.kill(); };
};

// Whether at least one process was stopped.
IoResult<bool> stop_stale_server(std::uint16_t port, const std::filesystem::path& node_path,
                                 const StaleServerCalls& calls = {});

}  // namespace vemtra
