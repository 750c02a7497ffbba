// POSIX: a forked child with RLIMIT_AS set from its size in /proc/self/statm.
#include "os/testing/address_space_limit.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/system_error.hpp"

namespace vemtra::os::testing {
namespace {

// The child's exit codes: the probe's answer, or a limit that could not be set.
constexpr int kProbeFalse = 0;
constexpr int kProbeTrue = 1;
constexpr int kNoLimit = 2;

bool limit_address_space(std::uint64_t headroom) {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return false;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  // /proc/self/statm starts with the process's total size in pages. For example, 10000 pages of
  // 4096 bytes plus a headroom of 1048576 gives a limit of 42008576 bytes. Soft and hard limits
  // are both set, so the probe cannot raise its own limit again.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit bounds{limit, limit};
  return ::setrlimit(RLIMIT_AS, &bounds) == 0;
}

}  // namespace

IoResult<bool> run_with_address_space_headroom(std::uint64_t headroom, const std::function<bool()>& probe) {
  // Flushing before the fork keeps output that the parent has buffered from being written a second
  // time by the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(last_error());
  if (child == 0) {
    if (!limit_address_space(headroom)) ::_exit(kNoLimit);
    const bool answer = probe();
    // _exit skips the stdio flush, so the probe's buffered output is flushed here first.
    std::fflush(nullptr);
    ::_exit(answer ? kProbeTrue : kProbeFalse);
  }
  int status = 0;
  // A wait cut short by a signal is retried; any other failure is returned.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoLimit) {
    return io_error(IoErrorKind::Other, "The probe process could not lower its address-space limit.");
  }
  // An exception or a signal, or any exit code other than 0, 1 or 2, means the probe gave no
  // answer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > kProbeTrue) {
    return io_error(IoErrorKind::Other, "The probe process under an address-space limit did not finish its probe.");
  }
  return WEXITSTATUS(status) == kProbeTrue;
}

}  // namespace vemtra::os::testing
