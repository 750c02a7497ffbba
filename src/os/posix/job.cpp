// POSIX stand-in for a kill-on-close job object. A guard process, forked when
// the job is made, holds one end of a socket pair whose other end only this
// process holds (close-on-exec); it learns the assigned process groups over
// it and kills them all when it reads end-of-file, that is when this process
// closed the job or died for any reason.
#include "os/job.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "os/posix/guarded_groups.hpp"
#include "os/system_error.hpp"

namespace vemtra::os {
namespace posix {
namespace {

// One message per datagram: a group id to guard, or its negation to release.
using GroupMessage = std::int32_t;

struct GuardedGroups {
  std::mutex mutex;
  std::map<int, int> guard_socket_of_group;
};

GuardedGroups& guarded_groups() {
  // Outlives every static destructor: groups are released until the very end.
  static GuardedGroups* groups = new GuardedGroups;
  return *groups;
}

IoResult<void> send_message(int guard_socket, GroupMessage message) {
  while (::send(guard_socket, &message, sizeof message, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

}  // namespace

IoResult<void> register_guarded_group(int guard_socket, int pgid, const std::function<bool()>& still_unreaped) {
  GuardedGroups& groups = guarded_groups();
  std::lock_guard lock(groups.mutex);
  if (!still_unreaped()) return io_error(IoErrorKind::Other, "The process has already been reaped");
  if (auto sent = send_message(guard_socket, pgid); !sent) return sent;
  groups.guard_socket_of_group[pgid] = guard_socket;
  return {};
}

void reap_releasing_group(int pid, const std::function<void()>& reap) {
  GuardedGroups& groups = guarded_groups();
  std::lock_guard lock(groups.mutex);
  if (auto found = groups.guard_socket_of_group.find(pid); found != groups.guard_socket_of_group.end()) {
    ::kill(-pid, SIGKILL);
    (void)send_message(found->second, -pid);
    groups.guard_socket_of_group.erase(found);
  }
  reap();
}

void forget_guard(int guard_socket) {
  GuardedGroups& groups = guarded_groups();
  std::lock_guard lock(groups.mutex);
  std::erase_if(groups.guard_socket_of_group, [&](const auto& entry) { return entry.second == guard_socket; });
}

}  // namespace posix

namespace {

constexpr int kMaxGuardedGroups = 1024;

void close_all_but(int kept) {
  if (kept > 0) ::syscall(SYS_close_range, 0u, static_cast<unsigned>(kept - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0u, 0u);
}

// The guard. It is a fork of a process that may run other threads, so it
// calls only async-signal-safe functions and allocates nothing.
[[noreturn]] void run_guard(int socket) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Signals meant for the program (a terminal's Ctrl+C, a hang-up) must not
  // end the guard before it has done its work.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &ignore, nullptr);
  ::setpgid(0, 0);
  close_all_but(socket);

  int groups[kMaxGuardedGroups];
  int count = 0;
  for (;;) {
    posix::GroupMessage message = 0;
    const ssize_t got = ::read(socket, &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (got != sizeof message) continue;
    if (message > 0 && count < kMaxGuardedGroups) {
      groups[count++] = message;
    } else if (message < 0) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == -message) groups[i--] = groups[--count];
      }
    }
  }
  for (int i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

}  // namespace

IoResult<Job> Job::create() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(last_error());
  // _Fork runs no fork handlers of other libraries in the child.
  const pid_t guard = ::_Fork();
  if (guard == 0) run_guard(ends[1]);
  if (guard < 0) {
    IoError error = last_error();
    ::close(ends[0]);
    ::close(ends[1]);
    return std::unexpected(std::move(error));
  }
  ::close(ends[1]);
  Job job;
  job.handle_ = ends[0];
  job.guard_pid_ = guard;
  return job;
}

void Job::close() {
  if (handle_ == kNoHandle) return;
  const int socket = static_cast<int>(handle_);
  posix::forget_guard(socket);
  ::close(socket);
  handle_ = kNoHandle;
  // The guard kills the groups and exits at once; reap it so it never lingers.
  while (::waitpid(guard_pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_pid_ = 0;
}

IoResult<void> Job::assign(const Process& process) {
  const pid_t pid = process.pid();
  if (::getpgid(pid) != pid) {
    return io_error(IoErrorKind::Other, "The process does not lead its own process group");
  }
  const auto pidfd = static_cast<id_t>(process.native_handle());
  return posix::register_guarded_group(static_cast<int>(handle_), pid, [pidfd] {
    siginfo_t info{};
    return ::waitid(P_PIDFD, pidfd, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
  });
}

}  // namespace vemtra::os
