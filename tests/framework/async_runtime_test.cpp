// The asynchronous run time: tasks on workers, blocking jobs that hold no
// worker, sleeps, and a shutdown that neither hangs nor leaves work behind.
#include "framework/async_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace vemtra::framework {
namespace {

using namespace std::chrono_literals;
constexpr auto kGenerous = 20s;

Task<int> answer_on_pool(AsyncRuntime& runtime) {
  auto result = co_await runtime.spawn_blocking([] { return 42; });
  co_return result.value_or(-1);
}

Task<void> report(AsyncRuntime& runtime, std::promise<int> done) {
  const int value = co_await answer_on_pool(runtime);
  done.set_value(value);
}

TEST(AsyncRuntime, RunsTasksThatAwaitTasksAndBlockingJobs) {
  AsyncRuntime runtime(1);
  std::promise<int> done;
  auto result = done.get_future();
  runtime.spawn(report(runtime, std::move(done)));
  ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);
}

Task<void> failing_job(AsyncRuntime& runtime, std::promise<bool> failed) {
  auto result = co_await runtime.spawn_blocking([]() -> int { throw 1; });
  failed.set_value(!result.has_value());
}

TEST(AsyncRuntime, AJobThatFailsGivesAJoinError) {
  AsyncRuntime runtime(1);
  std::promise<bool> failed;
  auto result = failed.get_future();
  runtime.spawn(failing_job(runtime, std::move(failed)));
  ASSERT_EQ(result.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

Task<void> sleeper(AsyncRuntime& runtime, std::promise<void> woke) {
  co_await runtime.sleep(300ms);
  woke.set_value();
}

Task<void> quick(std::promise<void> ran) {
  ran.set_value();
  co_return;
}

TEST(AsyncRuntime, ASleepingTaskLeavesItsWorkerFree) {
  AsyncRuntime runtime(1);
  std::promise<void> woke;
  std::promise<void> ran;
  auto woke_future = woke.get_future();
  auto ran_future = ran.get_future();
  runtime.spawn(sleeper(runtime, std::move(woke)));
  runtime.spawn(quick(std::move(ran)));
  ASSERT_EQ(ran_future.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(woke_future.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(woke_future.wait_for(kGenerous), std::future_status::ready);
}

// Tells when the frame that holds it is destroyed.
struct DropSignal {
  explicit DropSignal(std::shared_ptr<std::promise<void>> signal) : dropped(std::move(signal)) {}
  DropSignal(DropSignal&& other) noexcept : dropped(std::move(other.dropped)) {}
  std::shared_ptr<std::promise<void>> dropped;
  ~DropSignal() {
    if (dropped) dropped->set_value();
  }
};

Task<void> long_wait(AsyncRuntime& runtime, [[maybe_unused]] DropSignal signal, std::promise<void> waiting) {
  waiting.set_value();
  co_await runtime.spawn_blocking([&runtime] { runtime.sleep_blocking(std::chrono::hours(6)); });
  ADD_FAILURE() << "a dropped task resumed";
}

TEST(AsyncRuntime, ShutdownEndsLongSleepsAndDropsSuspendedTasks) {
  auto runtime = std::make_unique<AsyncRuntime>(2);
  auto dropped = std::make_shared<std::promise<void>>();
  auto dropped_future = dropped->get_future();
  std::promise<void> waiting;
  auto waiting_future = waiting.get_future();
  runtime->spawn(long_wait(*runtime, DropSignal{dropped}, std::move(waiting)));
  ASSERT_EQ(waiting_future.wait_for(kGenerous), std::future_status::ready);
  runtime->shutdown();
  EXPECT_EQ(dropped_future.wait_for(0s), std::future_status::ready);
  runtime.reset();
}

Task<void> never_runs(std::shared_ptr<std::atomic<bool>> ran) {
  *ran = true;
  co_return;
}

TEST(AsyncRuntime, WorkAfterShutdownIsDropped) {
  AsyncRuntime runtime(1);
  runtime.shutdown();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  runtime.spawn(never_runs(ran));
  EXPECT_FALSE(runtime.sleep_blocking(1h));
  runtime.shutdown();
  EXPECT_FALSE(*ran);
  EXPECT_EQ(ran.use_count(), 1);  // the task's frame is gone
}

Task<void> shuts_down_itself(AsyncRuntime& runtime, std::promise<void> done) {
  runtime.shutdown();
  done.set_value();
  co_return;
}

TEST(AsyncRuntime, ATaskMayShutTheRunTimeDownWithoutDeadlock) {
  AsyncRuntime runtime(1);
  std::promise<void> done;
  auto done_future = done.get_future();
  runtime.spawn(shuts_down_itself(runtime, std::move(done)));
  EXPECT_EQ(done_future.wait_for(kGenerous), std::future_status::ready);
}

}  // namespace
}  // namespace vemtra::framework
