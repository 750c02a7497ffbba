// Child processes: one options record for a start, an owned process handle,
// and the parent ends of its standard-stream pipes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::os {

// Where one standard stream of the child goes.
struct Stdio {
  enum class Kind { Null, Pipe, Inherit, File };
  Kind kind = Kind::Null;
  NativeHandle file = kNoHandle;  // for Kind::File: borrowed, duplicated into the child

  static Stdio null_device() { return {Kind::Null, kNoHandle}; }
  static Stdio pipe() { return {Kind::Pipe, kNoHandle}; }
  static Stdio inherit() { return {Kind::Inherit, kNoHandle}; }
  static Stdio to_file(const File& f) { return {Kind::File, f.native_handle()}; }
};

// One change to the child's environment, applied in order on top of this
// process's own. Names compare without regard to case on Windows and
// exactly on POSIX; a later change replaces an earlier one.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;  // none (and no path_value): remove the variable
  // Set to a path's own text instead, unchanged: on Windows UTF-16 that may
  // hold unpaired surrogates, which no UTF-8 value can carry.
  std::optional<std::filesystem::path> path_value = std::nullopt;
};

struct ProcessOptions {
  std::filesystem::path program;                  // run as given; PATH is not searched
  std::vector<std::string> arguments;             // after the program name (UTF-8)
  std::filesystem::path working_dir;              // empty: this process's own
  std::vector<EnvironmentChange> environment;     // on top of this process's environment
  Stdio stdin_stream = Stdio::null_device();
  Stdio stdout_stream = Stdio::inherit();
  Stdio stderr_stream = Stdio::inherit();
  bool no_window = false;                         // Windows: CREATE_NO_WINDOW
  bool own_process_group = false;                 // POSIX: lead a new process group
};

// An owned handle of a started process. Destroying it closes the handle and
// does not stop the process.
class Process {
 public:
  Process() = default;
  explicit Process(NativeHandle handle, int pid) : handle_(handle), pid_(pid) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;

  bool is_valid() const { return handle_ != kNoHandle; }
  int pid() const { return pid_; }
  // Windows: the process HANDLE. POSIX: a pidfd, so a reused pid is never signalled.
  NativeHandle native_handle() const { return handle_; }

  // Ends the process with exit code 1 (SIGKILL on POSIX). A process that has
  // already ended counts as ended.
  IoResult<void> kill();
  // Waits without a time limit; returns the exit code (POSIX: 128 plus the
  // signal number for a process ended by a signal).
  IoResult<int> wait();
  // Asks without blocking: the exit code once it has ended, else none.
  IoResult<std::optional<int>> try_wait();

 private:
  void close();

  NativeHandle handle_ = kNoHandle;
  int pid_ = 0;
  std::optional<int> exit_code_;  // POSIX: kept once reaped
};

// Windows: the main thread's HANDLE; POSIX: nothing.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(NativeHandle handle) : handle_(handle) {}
  ~ThreadHandle();
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ThreadHandle(ThreadHandle&& other) noexcept;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept;
  void close();

 private:
  NativeHandle handle_ = kNoHandle;
};

struct SpawnedProcess {
  Process process;
  ThreadHandle main_thread;
  std::optional<File> stdin_pipe;   // parent ends, present for Stdio::pipe()
  std::optional<File> stdout_pipe;
  std::optional<File> stderr_pipe;
};

// Starts the program. Fails, starting nothing, when the program cannot be run
// or when an argument or environment change holds a NUL (or a name holds "=").
IoResult<SpawnedProcess> spawn_process(const ProcessOptions& options);

// The option checks that spawn_process makes before it asks the system.
IoResult<void> check_process_options(const ProcessOptions& options);

}  // namespace vemtra::os
