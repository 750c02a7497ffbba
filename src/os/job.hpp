// A kill-on-close job: every process assigned to it ends when the job is
// closed, and the system closes it when this process ends for any reason,
// a crash or a kill included.
#pragma once

#include "os/file.hpp"
#include "os/process.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

// Windows: an unnamed job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE.
// POSIX: the assigned processes lead their own process groups, and a guard
// process made with the job kills every assigned group once this process's
// end of its socket closes. A group leaves the job, and what is left of it is
// killed, just before its leader is reaped: once reaped, the id may belong to
// a stranger.
class Job {
 public:
  static IoResult<Job> create();

  Job() = default;
  // Closing the job ends every process still assigned to it.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  Job(Job&& other) noexcept;
  Job& operator=(Job&& other) noexcept;

  bool is_valid() const { return handle_ != kNoHandle; }

  // POSIX: the process must lead its own process group
  // (ProcessOptions::own_process_group) and must not have been reaped.
  IoResult<void> assign(const Process& process);

 private:
  void close();

  NativeHandle handle_ = kNoHandle;  // Windows: the job; POSIX: our end of the guard's socket
  int guard_pid_ = 0;                // POSIX: the guard process
};

}  // namespace vemtra::os
