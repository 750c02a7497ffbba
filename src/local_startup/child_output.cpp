// Drains standard error on a thread of its own while this thread drains
// standard output, then reaps the child.
#include "local_startup/child_output.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace vemtra {
namespace {

// Killing ends the child's writes, so the other reader reaches the end of
// its pipe; the wait then reaps the child. Both errors are beside the point.
void stop_child(os::Process& process) {
  (void)process.kill();
  (void)process.wait();
}

}  // namespace

IoResult<ChildOutcome> collect_child_output(os::SpawnedProcess& child) {
  std::optional<IoResult<std::string>> standard_error;
  std::thread stderr_reader;
  try {
    stderr_reader = std::thread([&] { standard_error = os::read_to_end(*child.stderr_pipe); });
  } catch (const std::system_error& failure) {
    stop_child(child.process);
    return io_error(IoErrorKind::Other, fmt::format("Could not start a thread to read a child's output: {}",
                                                    failure.what()));
  }
  IoResult<std::string> standard_output = os::read_to_end(*child.stdout_pipe);
  if (!standard_output) (void)child.process.kill();
  stderr_reader.join();

  if (!standard_output || !*standard_error) {
    stop_child(child.process);
    return std::unexpected(!standard_output ? standard_output.error() : standard_error->error());
  }
  const IoResult<int> exit_code = child.process.wait();
  if (!exit_code) return std::unexpected(exit_code.error());
  return ChildOutcome{*exit_code, std::move(*standard_output), std::move(**standard_error)};
}

}  // namespace vemtra
