// Windows: a job object whose last handle, when closed, ends its processes.
#include "os/job.hpp"

#include <windows.h>

#include "os/system_error.hpp"

namespace vemtra::os {
namespace {

// The size of JOBOBJECT_EXTENDED_LIMIT_INFORMATION on 64-bit Windows.
constexpr DWORD kExtendedLimitInformationSize = 144;
// The size passed to SetInformationJobObject below is this constant, so the build fails if the
// structure's size ever differs from it.
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == kExtendedLimitInformationSize);

HANDLE as_handle(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

IoResult<Job> Job::create() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return std::unexpected(last_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With this flag set, closing the job's last handle ends every process assigned to it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, kExtendedLimitInformationSize)) {
    IoError error = last_error();
    // The new job handle is closed on failure, so no job is left open when no Job is returned.
    CloseHandle(job);
    return std::unexpected(std::move(error));
  }
  Job created;
  created.handle_ = reinterpret_cast<NativeHandle>(job);
  return created;
}

// handle_ is reset to kNoHandle, so calling close again does nothing.
void Job::close() {
  if (handle_ != kNoHandle) {
    CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
  }
}

IoResult<void> Job::assign(const Process& process) {
  if (!AssignProcessToJobObject(as_handle(handle_), as_handle(process.native_handle()))) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace vemtra::os
