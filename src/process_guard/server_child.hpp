// ServerChild: the owned handle of the running local server. Destroying it
// kills the server and waits for it, so no path that lets go of it leaves the
// server running.
#pragma once

#include <optional>

#include "os/file.hpp"
#include "os/process.hpp"

namespace vemtra {

class ServerChild {
 public:
  explicit ServerChild(os::SpawnedProcess spawned);
  // drop_server_child: kill, close stdin, wait with no time limit (errors of
  // both ignored), then close every handle.
  ~ServerChild();
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  ServerChild(ServerChild&& other) noexcept = default;
  // Ends the child held so far before taking the other one.
  ServerChild& operator=(ServerChild&& other) noexcept;

  os::Process& process() { return process_; }
  const os::Process& process() const { return process_; }

 private:
  void drop_server_child() noexcept;

  os::Process process_;
  os::ThreadHandle main_thread_;
  std::optional<os::File> stdin_pipe_;
  std::optional<os::File> stdout_pipe_;
  std::optional<os::File> stderr_pipe_;
};

}  // namespace vemtra
