// ServerJob: created lazily, once per process, and kept open until the
// process ends, when the system closes it and ends the server with it.
#include "process_guard/server_job.hpp"

namespace vemtra {

std::optional<os::Job> create_server_job() {
  auto job = os::Job::create();
  if (!job) return std::nullopt;
  return std::move(*job);
}

ServerJob& ServerJob::process_wide() {
  static ServerJob* cell = new ServerJob;
  return *cell;
}

IoResult<void> ServerJob::assign(const ServerChild& child) {
  std::call_once(once_, [this] { job_ = create_(); });
  if (!job_) return io_error(IoErrorKind::Other, kServerJobUnavailable);
  return job_->assign(child.process());
}

IoResult<void> assign_to_server_job(const ServerChild& child) { return ServerJob::process_wide().assign(child); }

}  // namespace vemtra
