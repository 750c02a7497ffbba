// The asynchronous run time: a few worker threads that run tasks, a pool of
// threads for blocking jobs that tasks await without holding a worker, and
// sleeping. It shuts down at the application's exit: suspended tasks are
// dropped, sleeps end early, and its threads are joined.
#pragma once

#include <chrono>
#include <coroutine>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/task.hpp"

namespace vemtra::framework {

// Why a blocking job gave no result: it failed.
struct JoinError {
  std::string text;
};

template <typename T>
using JoinResult = std::expected<T, JoinError>;

namespace detail {

class RuntimeCore;
using SharedRuntimeCore = std::shared_ptr<RuntimeCore>;

// False once the run time has shut down; the job is then dropped.
bool submit_blocking(const SharedRuntimeCore& core, std::move_only_function<void()> job);
// Resumes the coroutine on a worker; dropped once the run time has shut down.
void schedule(const SharedRuntimeCore& core, std::coroutine_handle<> handle);
JoinError job_failed();

template <typename R>
class BlockingJob {
 public:
  BlockingJob(SharedRuntimeCore core, std::move_only_function<R()> job)
      : core_(std::move(core)), job_(std::move(job)), slot_(std::make_shared<Slot>()) {}

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> caller) {
    // The slot outlives this awaiter: a job still running when the run time
    // drops the awaiting task must not write into a freed frame.
    auto run = [core = core_, slot = slot_, caller, job = std::move(job_)]() mutable {
      slot->result = run_caught(job);
      schedule(core, caller);
    };
    // Once the run time has shut down the task stays suspended for good and
    // is dropped with the others, rather than running on with an error.
    (void)submit_blocking(core_, std::move(run));
    return true;
  }

  JoinResult<R> await_resume() { return std::move(*slot_->result); }

 private:
  struct Slot {
    std::optional<JoinResult<R>> result;
  };

  static JoinResult<R> run_caught(std::move_only_function<R()>& job) {
    try {
      if constexpr (std::is_void_v<R>) {
        job();
        return {};
      } else {
        return job();
      }
    } catch (...) {
      return std::unexpected(job_failed());
    }
  }

  SharedRuntimeCore core_;
  std::move_only_function<R()> job_;
  std::shared_ptr<Slot> slot_;
};

class Sleep {
 public:
  explicit Sleep(BlockingJob<bool> job) : job_(std::move(job)) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> caller) { return job_.await_suspend(caller); }
  void await_resume() { (void)job_.await_resume(); }

 private:
  BlockingJob<bool> job_;
};

}  // namespace detail

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned worker_count = 2);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs the task on a worker, detached: nobody awaits it. After shutdown
  // the task is dropped without running.
  void spawn(Task<void> task);

  // Runs the job on a thread of the blocking pool; awaiting it gives the
  // job's result, or a JoinError when the job failed. A task that awaits
  // a job after shutdown never resumes.
  template <typename F>
  auto spawn_blocking(F job) {
    using R = std::invoke_result_t<F&>;
    return detail::BlockingJob<R>(core_, std::move_only_function<R()>(std::move(job)));
  }

  // An awaitable pause; a blocking-pool thread sleeps it, no worker is held.
  detail::Sleep sleep(std::chrono::nanoseconds duration);

  // For blocking jobs: sleeps the calling thread for the whole duration in
  // one wait. Returns false when the run time shut down meanwhile.
  bool sleep_blocking(std::chrono::nanoseconds duration);

  // Idempotent; see the top of this file. A thread still busy after a grace
  // period of a few seconds is left to end with the process.
  void shutdown();

 private:
  detail::SharedRuntimeCore core_;
};

}  // namespace vemtra::framework
