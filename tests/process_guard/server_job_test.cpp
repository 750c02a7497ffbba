// ServerJob's cell: created once on first use, shared by every later caller,
// final once unavailable; and the real job, which ends its servers.
#include "process_guard/server_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/path_text.hpp"
#include "os/process_status.hpp"
#include "os/testing/process_end.hpp"

namespace vemtra {
namespace {

// Each child gets its own process group. Only stdout is sent to the null device.
ServerChild start_server_like(std::vector<std::string> arguments) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = std::move(arguments);
  options.stdout_stream = os::Stdio::null_device();
  options.own_process_group = true;
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  return ServerChild(std::move(spawned.value()));
}

std::uint32_t pid_of(const ServerChild& child) { return static_cast<std::uint32_t>(child.process().pid()); }

TEST(ServerJob, LaterAssignmentsUseTheJobMadeByTheFirst) {
  ServerChild first = start_server_like({"sleep", "60000"});
  ServerChild second = start_server_like({"sleep", "60000"});
  int creations = 0;
  {
    // The cell calls this factory to create the job, and the counter shows how often it was
    // called.
    ServerJob cell([&] {
      ++creations;
      return create_server_job();
    });
    EXPECT_TRUE(cell.assign(first).has_value());
    EXPECT_TRUE(cell.assign(second).has_value());
    EXPECT_EQ(creations, 1);
    EXPECT_TRUE(os::is_process_running(pid_of(first)));
  }
  // Closing that one job ended both servers.
  EXPECT_TRUE(os::testing::ends_soon(pid_of(first)));
  EXPECT_TRUE(os::testing::ends_soon(pid_of(second)));
}

TEST(ServerJob, UnavailableStaysUnavailableWithoutAnotherAttempt) {
  ServerChild child = start_server_like({"sleep", "60000"});
  int creations = 0;
  ServerJob cell([&] {
    ++creations;
    // An empty optional means no job can be had. Every later assign must then fail with
    // kServerJobUnavailable and must not call the factory again.
    return std::optional<os::Job>();
  });
  for (int call = 0; call < 2; ++call) {
    auto assigned = cell.assign(child);
    ASSERT_FALSE(assigned.has_value());
    EXPECT_EQ(assigned.error().kind(), IoErrorKind::Other);
    EXPECT_EQ(assigned.error().text(), kServerJobUnavailable);
  }
  EXPECT_EQ(creations, 1);
  // The failed assignment leaves the child itself running.
  EXPECT_TRUE(os::is_process_running(pid_of(child)));
}

TEST(ServerJob, ACallerArrivingDuringCreationWaitsForIt) {
  ServerChild first = start_server_like({"sleep", "60000"});
  ServerChild second = start_server_like({"sleep", "60000"});
  // Atomic because the factory may run on either thread.
  std::atomic<int> creations = 0;
  ServerJob cell([&] {
    ++creations;
    // The delay lets the second caller arrive while creation is still running. That caller must
    // wait and then use the same job.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return create_server_job();
  });
  bool first_ok = false;
  bool second_ok = false;
  std::thread a([&] { first_ok = cell.assign(first).has_value(); });
  std::thread b([&] { second_ok = cell.assign(second).has_value(); });
  a.join();
  b.join();
  EXPECT_TRUE(first_ok);
  EXPECT_TRUE(second_ok);
  EXPECT_EQ(creations.load(), 1);
}

TEST(ServerJob, AFailedAssignmentKeepsTheJob) {
  int creations = 0;
  ServerJob cell([&] {
    ++creations;
    return create_server_job();
  });
  // A child that has already exited cannot be assigned. The error is the system's own, not
  // kServerJobUnavailable, and the cell keeps the job it made.
  ServerChild gone = start_server_like({"exit", "0"});
  ASSERT_TRUE(gone.process().wait().has_value());
  auto refused = cell.assign(gone);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text(), kServerJobUnavailable);

  ServerChild running = start_server_like({"sleep", "60000"});
  EXPECT_TRUE(cell.assign(running).has_value());
  // The running child goes into the same job, so the factory ran only once.
  EXPECT_EQ(creations, 1);
}

TEST(ServerJob, TheProcessWideJobTakesServers) {
  ServerChild first = start_server_like({"sleep", "60000"});
  ServerChild second = start_server_like({"sleep", "60000"});
  // Uses the process-wide job rather than a local cell. The test checks only that both assignments
  // succeed.
  EXPECT_TRUE(assign_to_server_job(first).has_value());
  EXPECT_TRUE(assign_to_server_job(second).has_value());
}

}  // namespace
}  // namespace vemtra
