// The run time's threads: workers resume tasks from one queue, blocking-pool
// threads are made on demand and reused, and shutdown joins them all.
#include "framework/async_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vemtra::framework {
namespace detail {
namespace {

// Once this many blocking threads exist, further jobs wait in the queue for a free one.
constexpr std::size_t kMaxBlockingThreads = 64;
// This is how long shutdown waits for the other threads to finish before detaching them.
constexpr auto kShutdownGrace = std::chrono::seconds(3);

}  // namespace

// A spawned task's outer frame: it registers itself with the run time so that
// shutdown can drop it while it is suspended, and frees itself when done.
struct RootTask {
  struct promise_type {
    // This stays null until spawn registers the frame. A null value tells the destructor there is
    // nothing to unregister.
    SharedRuntimeCore core;
    RootTask get_return_object() noexcept {
      return RootTask{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    // The frame does not run until a worker resumes it from the ready queue.
    std::suspend_always initial_suspend() noexcept { return {}; }
    // The frame destroys itself on completion, and its promise destructor removes it from roots.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
    ~promise_type();
  };
  std::coroutine_handle<promise_type> handle;
};

// One mutex guards every field. A single work_ready condition is shared by workers, blocking
// threads and sleepers, which is why notifications go to all of them.
class RuntimeCore : public std::enable_shared_from_this<RuntimeCore> {
 public:
  struct Thread {
    std::thread thread;
    // Shared with the thread itself, which may outlive a detaching shutdown.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
  };

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable thread_finished;
  bool stopping = false;
  std::deque<std::coroutine_handle<>> ready;
  std::deque<std::move_only_function<void()>> blocking_jobs;
  std::size_t idle_blocking_threads = 0;
  std::size_t blocking_thread_count = 0;
  std::list<Thread> threads;  // stable addresses for the finished marks
  // These are the addresses of spawned frames still alive, which shutdown destroys.
  std::unordered_set<void*> roots;

  void start_workers(unsigned count) {
    std::lock_guard lock(mutex);
    for (unsigned i = 0; i < count; ++i) start_thread_locked(&RuntimeCore::run_worker);
  }

  // The caller holds the mutex. Each thread keeps a shared pointer to the core, so the core lives
  // as long as any of its threads. The thread marks itself finished under the lock and wakes
  // shutdown.
  void start_thread_locked(void (RuntimeCore::*body)()) {
    Thread& slot = threads.emplace_back();
    slot.thread = std::thread([self = shared_from_this(), body, finished = slot.finished] {
      ((*self).*body)();
      std::lock_guard lock(self->mutex);
      *finished = true;
      self->thread_finished.notify_all();
    });
  }

  void run_worker() {
    for (;;) {
      std::coroutine_handle<> next;
      {
        std::unique_lock lock(mutex);
        work_ready.wait(lock, [&] { return stopping || !ready.empty(); });
        // Stopping wins over queued work. A worker never resumes a handle once shutdown has begun.
        if (stopping) return;
        next = ready.front();
        ready.pop_front();
      }
      // The handle is resumed outside the lock, since the task may schedule, spawn or submit.
      next.resume();
    }
  }

  void run_blocking() {
    for (;;) {
      std::move_only_function<void()> job;
      {
        std::unique_lock lock(mutex);
        // The idle count covers only the wait, so submit_blocking can tell whether an existing
        // thread will take the new job.
        ++idle_blocking_threads;
        work_ready.wait(lock, [&] { return stopping || !blocking_jobs.empty(); });
        --idle_blocking_threads;
        if (stopping) return;
        job = std::move(blocking_jobs.front());
        blocking_jobs.pop_front();
      }
      job();
    }
  }

  void shutdown() {
    std::unique_lock lock(mutex);
    // A second call returns at once.
    if (stopping) return;
    stopping = true;
    // Clearing the queues means pending handles and jobs never run. Their tasks stay suspended and
    // are destroyed below.
    ready.clear();
    blocking_jobs.clear();
    work_ready.notify_all();
    const auto self = std::this_thread::get_id();
    // A thread of the run time that calls shutdown is left out of the wait and detached at the
    // end. A thread cannot join itself.
    const bool on_own_thread = std::any_of(threads.begin(), threads.end(),
                                           [&](const Thread& t) { return t.thread.get_id() == self; });
    const auto others_finished = [&] {
      return std::all_of(threads.begin(), threads.end(),
                         [&](const Thread& t) { return *t.finished || t.thread.get_id() == self; });
    };
    const bool all_finished = thread_finished.wait_for(lock, kShutdownGrace, others_finished);
    // The threads and roots are moved out, so joining and destroying happen without the lock.
    std::list<Thread> taken = std::move(threads);
    std::unordered_set<void*> suspended = std::move(roots);
    lock.unlock();
    for (Thread& t : taken) {
      if (*t.finished && t.thread.get_id() != self) {
        t.thread.join();
      } else {
        t.thread.detach();
      }
    }
    // A thread that is still busy, this one included, may be inside one of
    // these frames; they are then left to the end of the process.
    if (!all_finished || on_own_thread) return;
    // destroy runs each promise's destructor. That destructor takes the mutex, which is not held
    // here, and erases from the core's set, not from the one being iterated.
    for (void* root : suspended) std::coroutine_handle<>::from_address(root).destroy();
  }
};

RootTask::promise_type::~promise_type() {
  if (!core) return;
  std::lock_guard lock(core->mutex);
  core->roots.erase(std::coroutine_handle<promise_type>::from_promise(*this).address());
}

namespace {

RootTask run_root(Task<void> task) { co_await std::move(task); }

}  // namespace

// A new thread starts only when queued jobs outnumber idle threads and the cap allows it. With 2
// idle threads and 3 queued jobs, one thread is started.
bool submit_blocking(const SharedRuntimeCore& core, std::move_only_function<void()> job) {
  std::lock_guard lock(core->mutex);
  if (core->stopping) return false;
  core->blocking_jobs.push_back(std::move(job));
  if (core->idle_blocking_threads < core->blocking_jobs.size() &&
      core->blocking_thread_count < kMaxBlockingThreads) {
    ++core->blocking_thread_count;
    core->start_thread_locked(&RuntimeCore::run_blocking);
  }
  core->work_ready.notify_all();
  return true;
}

void schedule(const SharedRuntimeCore& core, std::coroutine_handle<> handle) {
  std::lock_guard lock(core->mutex);
  // A dropped handle leaves its coroutine suspended until shutdown destroys its root.
  if (core->stopping) return;
  core->ready.push_back(handle);
  core->work_ready.notify_all();
}

JoinError job_failed() { return JoinError{"The blocking job failed."}; }

}  // namespace detail

AsyncRuntime::AsyncRuntime(unsigned worker_count) : core_(std::make_shared<detail::RuntimeCore>()) {
  // Asking for zero workers still gives one.
  core_->start_workers(std::max(worker_count, 1U));
}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

// The frame is created suspended. When the run time is stopping, the frame is destroyed after
// unlocking with its core still null, so its destructor takes no lock.
void AsyncRuntime::spawn(Task<void> task) {
  auto root = detail::run_root(std::move(task)).handle;
  std::unique_lock lock(core_->mutex);
  if (core_->stopping) {
    lock.unlock();
    root.destroy();
    return;
  }
  // The core is set only here, so the promise destructor unregisters only frames that were
  // registered.
  root.promise().core = core_;
  core_->roots.insert(root.address());
  core_->ready.push_back(root);
  core_->work_ready.notify_all();
}

detail::Sleep AsyncRuntime::sleep(std::chrono::nanoseconds duration) {
  // The wait occupies a blocking-pool thread for the whole duration. Notifications for other work
  // wake it, but the predicate sends it back to waiting until shutdown.
  return detail::Sleep(spawn_blocking([core = core_, duration] {
    std::unique_lock lock(core->mutex);
    return !core->work_ready.wait_for(lock, duration, [&] { return core->stopping; });
  }));
}

bool AsyncRuntime::sleep_blocking(std::chrono::nanoseconds duration) {
  std::unique_lock lock(core_->mutex);
  // The wait returns true once stopping is seen, so the result is false when shutdown ended the
  // sleep early.
  return !core_->work_ready.wait_for(lock, duration, [&] { return core_->stopping; });
}

void AsyncRuntime::shutdown() { core_->shutdown(); }

}  // namespace vemtra::framework
