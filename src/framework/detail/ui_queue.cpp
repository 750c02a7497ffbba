// The UI thread's job queue.
#include "framework/detail/ui_queue.hpp"

namespace vemtra::framework::detail {

// A closed queue refuses the job, so no job is stored after close() has emptied the queue.
bool UiQueue::post(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  jobs_.push_back(std::move(job));
  return true;
}

// The draining_ flag makes a drain called from inside a job return at once. The mutex is released
// while each job runs, so a job can post more work, and this same loop then runs it.
void UiQueue::drain() {
  {
    std::lock_guard lock(mutex_);
    if (draining_) return;
    draining_ = true;
  }
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty() || closed_) {
        draining_ = false;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void UiQueue::close() {
  // The dropped jobs are destroyed after the lock guard is released, because `dropped` is declared
  // before it, so their destructors never run with the mutex held.
  std::deque<std::move_only_function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(jobs_);
}

}  // namespace vemtra::framework::detail
