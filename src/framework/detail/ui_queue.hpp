// Jobs that any thread hands to the UI thread, run there one at a time in
// the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace vemtra::framework::detail {

class UiQueue {
 public:
  // False once the queue is closed; the job is dropped.
  bool post(std::move_only_function<void()> job);
  // UI thread. A drain started from inside a job returns at once: the outer
  // one keeps going until the queue is empty.
  void drain();
  // Refuses new jobs and drops the waiting ones.
  void close();

 private:
  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> jobs_;
  bool closed_ = false;
  bool draining_ = false;
};

}  // namespace vemtra::framework::detail
