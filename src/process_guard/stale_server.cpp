/*
 * Stops leftover server processes that hold a port. stop_stale_server reads the listener table and
 * opens each process that listens on the port. It keeps only those whose image is node_path and
 * whose parent is not a running copy of this executable, then terminates each one and waits for
 * it. same_file_path and parent_runs_executable are the two checks. The table query, the parent
 * lookup and the termination come from StaleServerCalls.
 */
#include "process_guard/stale_server.hpp"

#include <chrono>

#include "os/fs.hpp"

namespace vemtra {
namespace {

// The outcome of this wait is not looked at, so a process still running after 5000 ms still counts
// as stopped.
constexpr auto kStopWait = std::chrono::milliseconds(5000);

}  // namespace

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto canonical_a = os::canonical_path(a);
  const auto canonical_b = os::canonical_path(b);
  return canonical_a && canonical_b && *canonical_a == *canonical_b;
}

bool parent_runs_executable(const os::Process& candidate, const std::filesystem::path& executable,
                            const ParentLookup& parent_of) {
  const auto parent_pid = parent_of(static_cast<std::uint32_t>(candidate.pid()));
  if (!parent_pid) return false;
  auto parent = os::open_process(*parent_pid, os::ProcessAccess::QueryOnly);
  if (!parent) return false;
  const auto candidate_start = os::process_start_time(candidate);
  const auto parent_start = os::process_start_time(*parent);
  // Equal start times pass. A start time that cannot be read on either side counts as no parent
  // found.
  if (!candidate_start || !parent_start || *parent_start > *candidate_start) return false;
  const auto image = os::process_image_path(*parent);
  return image && same_file_path(*image, executable);
}

IoResult<bool> stop_stale_server(std::uint16_t port, const std::filesystem::path& node_path,
                                 const StaleServerCalls& calls) {
  // This path is looked up before the table is read, so if it cannot be found the call ends before
  // any process is opened.
  const auto own_executable = os::own_executable_path();
  if (!own_executable) return std::unexpected(own_executable.error());
  const auto table = fetch_listener_table(calls.listener_table);
  if (!table) return std::unexpected(table.error());

  bool stopped = false;
  for (const std::uint32_t pid : listener_pids_for_port(*table, port)) {
    auto candidate = os::open_process(pid, os::ProcessAccess::QueryWaitTerminate);
    // A listener that cannot be opened with the right to end it is skipped and not reported.
    if (!candidate) continue;
    const auto image = os::process_image_path(*candidate);
    if (!image || !same_file_path(*image, node_path)) continue;
    if (parent_runs_executable(*candidate, *own_executable, calls.parent_of)) continue;
    // A refused termination ends the loop with that error, even when earlier processes were
    // already stopped.
    if (auto killed = calls.terminate(*candidate); !killed) return std::unexpected(killed.error());
    os::wait_for_exit(*candidate, kStopWait);
    stopped = true;
  }
  return stopped;
}

}  // namespace vemtra
