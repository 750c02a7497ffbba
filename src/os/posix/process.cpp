// POSIX: children started with posix_spawn and held by a pidfd, so that a pid
// reused by an unrelated process after the child was reaped is never signalled.
#include "os/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "os/posix/guarded_groups.hpp"
#include "os/system_error.hpp"

// Read directly so that the child gets the environment as it stands at the spawn, changes made
// through setenv included.
extern char** environ;

namespace vemtra::os {
namespace {

int fd_of(NativeHandle handle) { return static_cast<int>(handle); }

// Called directly: glibc 2.36 declares its wrappers without C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

// Signals through the pidfd, not the pid, so only the child this Process holds can be hit. Returns
// -1 with errno set, ESRCH once the child has ended.
int send_signal_to_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

// The descriptors of a spawn, released by scope.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns the spawn attributes for one spawn and destroys them by scope. Copying is deleted because
// two copies would destroy the same object twice.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// A close-on-exec copy numbered above the standard streams, so that the
// dup2 onto 0, 1 or 2 always makes a fresh, inheritable descriptor.
IoResult<File> duplicate_above_standard_streams(int fd) {
  // For example, a File on descriptor 1 meant for stdout gets a copy such as 5. Then dup2(5, 1) in
  // the child leaves 1 open across exec, while 5 closes there.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return std::unexpected(last_error());
  return File(copy);
}

struct PipeEnds {
  File parent;
  File child;
};

// child_reads picks the child's end: the read end for stdin, the write end for stdout and stderr.
// Both pipe ends and both copies are close-on-exec, so only what the dup2 action places on 0, 1 or
// 2 reaches the child.
IoResult<PipeEnds> make_pipe(bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  File read_end(fds[0]);
  File write_end(fds[1]);
  auto child = duplicate_above_standard_streams(fd_of((child_reads ? read_end : write_end).native_handle()));
  if (!child) return std::unexpected(child.error());
  auto parent = duplicate_above_standard_streams(fd_of((child_reads ? write_end : read_end).native_handle()));
  if (!parent) return std::unexpected(parent.error());
  return PipeEnds{std::move(*parent), std::move(*child)};
}

// Arranges one standard stream of the child. Child ends stay open in `keep`
// until the spawn is over; the parent end of a pipe goes to `parent_end`.
IoResult<void> arrange_stream(const Stdio& stdio, int target, SpawnActions& actions,
                              std::vector<File>& keep, std::optional<File>& parent_end) {
  // Inherit adds no action, so the child shares this process's stream. Null opens /dev/null in the
  // child, read-only for stdin and write-only otherwise. Pipe and File go on to the shared dup2
  // below.
  switch (stdio.kind) {
    case Stdio::Kind::Inherit:
      return {};
    case Stdio::Kind::Null: {
      const int mode = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      const int rc = posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", mode, 0);
      if (rc != 0) return std::unexpected(error_from_code(rc));
      return {};
    }
    case Stdio::Kind::Pipe: {
      auto ends = make_pipe(target == STDIN_FILENO);
      if (!ends) return std::unexpected(ends.error());
      parent_end = std::move(ends->parent);
      keep.push_back(std::move(ends->child));
      break;
    }
    case Stdio::Kind::File: {
      auto copy = duplicate_above_standard_streams(fd_of(stdio.file));
      if (!copy) return std::unexpected(copy.error());
      keep.push_back(std::move(*copy));
      break;
    }
  }
  // keep.back() is the child end just pushed by the Pipe or File case. The action records only its
  // number, so it must stay open until posix_spawn has run.
  const int rc = posix_spawn_file_actions_adddup2(actions.get(), fd_of(keep.back().native_handle()), target);
  if (rc != 0) return std::unexpected(error_from_code(rc));
  return {};
}

// Matches only NAME=..., case-sensitive. For the name PATH, "PATH=/bin" matches, but "PATHX=1"
// does not, since its fifth byte is 'X'. A bare "PATH" with no '=' never matches.
bool has_name(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// This process's environment with the changes applied in order; names exact.
std::vector<std::string> child_environment(const std::vector<EnvironmentChange>& changes) {
  // Each change first removes every entry of its name, duplicates included, then appends the new
  // one. A change with neither path_value nor value thus unsets the name, and path_value wins when
  // both are set.
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  for (const auto& change : changes) {
    std::erase_if(entries, [&](const std::string& e) { return has_name(e, change.name); });
    if (change.path_value) {
      entries.push_back(change.name + "=" + change.path_value->native());
    } else if (change.value) {
      entries.push_back(change.name + "=" + *change.value);
    }
  }
  return entries;
}

// The pointers point into strings, which must not be resized or destroyed while they are in use.
// The trailing null ends the array as exec expects.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

IoResult<void> set_attributes(const ProcessOptions& options, SpawnAttributes& attributes) {
  // The child starts with no blocked signals and the default SIGPIPE, whatever
  // this process chose for itself.
  sigset_t none;
  sigset_t pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // SETSIGMASK and SETSIGDEF make the two sets below take effect. SETPGROUP with group 0 makes the
  // child lead a new group whose id is its pid, which Job::assign checks for.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  int rc = posix_spawnattr_setflags(attributes.get(), flags);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &pipe_only);
  if (rc == 0 && options.own_process_group) rc = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (rc != 0) return std::unexpected(error_from_code(rc));
  return {};
}

// Follows the shell convention: a normal exit gives its status, and a death by signal gives 128
// plus the signal number, so SIGKILL (9) gives 137.
int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

// Reaps a child known to have ended; its guarded group, if any, is released first.
IoResult<int> reap_ended(NativeHandle pidfd, pid_t pid) {
  // This stays an error only if the reap callback fails. reap_releasing_group always calls it,
  // after it has killed and released any guarded group while the unreaped child still keeps its
  // pid from reuse.
  IoResult<int> code = io_error(IoErrorKind::Other, "The process was not reaped");
  posix::reap_releasing_group(pid, [&] {
    siginfo_t info{};
    // WNOHANG is enough because callers come here only after a WNOWAIT wait saw the child end;
    // this call, without WNOWAIT, reaps it.
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0) {
      if (errno != EINTR) {
        code = std::unexpected(last_error());
        return;
      }
    }
    code = exit_code_of(info);
  });
  return code;
}

IoResult<Process> hold_by_pidfd(pid_t pid) {
  const int pidfd = open_pidfd(pid);
  if (pidfd >= 0) return Process(pidfd, pid);
  // Without a pidfd the child could not be controlled safely: end it now.
  IoError error = last_error();
  ::kill(pid, SIGKILL);
  // The killed child is reaped here so that it does not remain a zombie.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(std::move(error));
}

}  // namespace

// Closes only the pidfd; the child is neither killed nor reaped.
void Process::close() {
  if (handle_ != kNoHandle) {
    ::close(fd_of(handle_));
    handle_ = kNoHandle;
  }
}

IoResult<void> Process::kill() {
  // A known exit code means the child was already reaped, so no signal is sent. ESRCH means it has
  // ended but is not yet reaped, which also counts as success.
  if (exit_code_) return {};
  if (send_signal_to_pidfd(fd_of(handle_), SIGKILL) == 0) return {};
  if (errno == ESRCH) return {};
  return std::unexpected(last_error());
}

IoResult<int> Process::wait() {
  // The code is cached because the child can be reaped only once. Later calls return it without
  // waiting.
  if (exit_code_) return *exit_code_;
  // Waits without reaping, so that a guarded group is released first.
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(handle_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  // If reaping fails, exit_code_ stays empty, and a later call waits and tries again.
  auto code = reap_ended(handle_, pid_);
  if (code) exit_code_ = *code;
  return code;
}

IoResult<std::optional<int>> Process::try_wait() {
  if (exit_code_) return exit_code_;
  siginfo_t info{};
  // With WNOHANG a still-running child leaves si_pid at zero, which tells it apart from an ended
  // one.
  info.si_pid = 0;
  while (::waitid(P_PIDFD, static_cast<id_t>(handle_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  if (info.si_pid == 0) return std::optional<int>();
  auto code = reap_ended(handle_, pid_);
  if (!code) return std::unexpected(code.error());
  exit_code_ = *code;
  return exit_code_;
}

// Only forgets the handle; nothing is closed.
void ThreadHandle::close() { handle_ = kNoHandle; }

IoResult<SpawnedProcess> spawn_process(const ProcessOptions& options) {
  if (auto checked = check_process_options(options); !checked) return std::unexpected(checked.error());

  SpawnActions actions;
  SpawnAttributes attributes;
  SpawnedProcess spawned;
  std::vector<File> child_ends;
  // The index is the target descriptor (0 stdin, 1 stdout, 2 stderr). Each pairs the requested
  // Stdio with the SpawnedProcess slot that receives the parent pipe end.
  const std::pair<const Stdio*, std::optional<File>*> streams[] = {
      {&options.stdin_stream, &spawned.stdin_pipe},
      {&options.stdout_stream, &spawned.stdout_pipe},
      {&options.stderr_stream, &spawned.stderr_pipe},
  };
  for (int target = 0; target < 3; ++target) {
    auto arranged = arrange_stream(*streams[target].first, target, actions, child_ends, *streams[target].second);
    if (!arranged) return std::unexpected(arranged.error());
  }
  if (!options.working_dir.empty()) {
    // The child changes directory before exec, so a relative program path is resolved there.
    const int rc = posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir.c_str());
    if (rc != 0) return std::unexpected(error_from_code(rc));
  }
  if (auto set = set_attributes(options, attributes); !set) return std::unexpected(set.error());

  // argv[0] is the program path as given.
  std::vector<std::string> argv_strings{options.program.native()};
  argv_strings.insert(argv_strings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env_strings = child_environment(options.environment);
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<char*> envp = pointers_to(env_strings);

  // posix_spawn, unlike posix_spawnp, does not search PATH, so a bare program name is taken
  // relative to the working directory.
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec (a missing program) as its result.
  const int rc = ::posix_spawn(&pid, options.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) return std::unexpected(error_from_code(rc));
  // When no pidfd can be opened, the child is killed and reaped, and only the error is returned.
  auto process = hold_by_pidfd(pid);
  if (!process) return std::unexpected(process.error());
  spawned.process = std::move(*process);
  return spawned;
}

}  // namespace vemtra::os
