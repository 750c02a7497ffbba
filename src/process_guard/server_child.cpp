// Destroying a ServerChild always kills first and reaps second; neither can
// fail the caller, and the handles are closed in a fixed order.
#include "process_guard/server_child.hpp"

#include <utility>

namespace vemtra {

ServerChild::ServerChild(os::SpawnedProcess spawned)
    : process_(std::move(spawned.process)),
      main_thread_(std::move(spawned.main_thread)),
      stdin_pipe_(std::move(spawned.stdin_pipe)),
      stdout_pipe_(std::move(spawned.stdout_pipe)),
      stderr_pipe_(std::move(spawned.stderr_pipe)) {}

ServerChild::~ServerChild() { drop_server_child(); }

ServerChild& ServerChild::operator=(ServerChild&& other) noexcept {
  if (this != &other) {
    drop_server_child();
    process_ = std::move(other.process_);
    main_thread_ = std::move(other.main_thread_);
    stdin_pipe_ = std::move(other.stdin_pipe_);
    stdout_pipe_ = std::move(other.stdout_pipe_);
    stderr_pipe_ = std::move(other.stderr_pipe_);
  }
  return *this;
}

void ServerChild::drop_server_child() noexcept {
  if (process_.is_valid()) {
    (void)process_.kill();
    stdin_pipe_.reset();
    (void)process_.wait();
  }
  process_ = os::Process();
  main_thread_.close();
  stdin_pipe_.reset();
  stdout_pipe_.reset();
  stderr_pipe_.reset();
}

}  // namespace vemtra
