// ServerJob: the process-wide kill-on-close job that the local server joins
// right after it starts, so that it ends with the shell even when the shell
// crashes or is killed. The job is never closed by the program.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "os/job.hpp"
#include "process_guard/server_child.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr char kServerJobUnavailable[] = "Could not create the local server job";

// The job, or none when it cannot be created or configured (the cause is not kept).
std::optional<os::Job> create_server_job();

// A cell that is not yet created, then created or unavailable for good. It
// is created on first use; a caller arriving meanwhile waits for the result.
class ServerJob {
 public:
  using Creator = std::function<std::optional<os::Job>()>;

  explicit ServerJob(Creator create = create_server_job) : create_(std::move(create)) {}
  ServerJob(const ServerJob&) = delete;
  ServerJob& operator=(const ServerJob&) = delete;

  // The one cell of this process; never destroyed, so its job stays open
  // until the process ends.
  static ServerJob& process_wide();

  IoResult<void> assign(const ServerChild& child);

 private:
  Creator create_;
  std::once_flag once_;
  std::optional<os::Job> job_;
};

// Puts the local server into the process-wide job. The caller only logs a failure.
IoResult<void> assign_to_server_job(const ServerChild& child);

}  // namespace vemtra
