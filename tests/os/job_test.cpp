// Kill-on-close jobs with real processes: a server-like child that starts a
// grandchild of its own, and what ends when.
#include "os/job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/path_text.hpp"
#include "os/testing/pipe_lines.hpp"
#include "os/testing/process_end.hpp"
#include "os/process_status.hpp"

namespace vemtra::os {
namespace {

#ifdef _WIN32
// The grandchild stays in the job object until the job is closed.
constexpr bool kGroupEndsWithItsLeader = false;
#else
// On other platforms the grandchild is expected to end soon after its group leader is killed and
// reaped, as ReapingALeaderReleasesWhatIsLeftOfItsGroup checks.
constexpr bool kGroupEndsWithItsLeader = true;
#endif

// A spawned helper child and the pid of the grandchild it reports. The pid stays 0 until the
// child's "grandchild <pid>" line is read.
struct ServerLike {
  SpawnedProcess spawned;
  std::uint32_t grandchild = 0;
};

// Starts a child in its own group, assigns it, then lets it start its grandchild.
ServerLike start_in(Job& job) {
  ProcessOptions options;
  options.program = path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = {"grandchild", "60000"};
  options.stdin_stream = Stdio::pipe();
  options.stdout_stream = Stdio::pipe();
  options.own_process_group = true;
  auto spawned = spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  ServerLike server{std::move(spawned.value())};
  // The child joins the job before "go" is written, so its grandchild is started only after the
  // parent is already assigned.
  auto assigned = job.assign(server.spawned.process);
  EXPECT_TRUE(assigned.has_value()) << assigned.error().text();
  EXPECT_TRUE(server.spawned.stdin_pipe->write_all("go\n").has_value());
  const std::string line = testing::read_line(*server.spawned.stdout_pipe);
  EXPECT_TRUE(line.starts_with("grandchild ")) << line;
  // Skips the 11 characters of "grandchild "; for example, "grandchild 4242" gives 4242.
  server.grandchild = static_cast<std::uint32_t>(std::stoul(line.substr(11)));
  return server;
}

TEST(Job, ClosingItEndsEveryProcessInIt) {
  auto job = Job::create();
  ASSERT_TRUE(job.has_value()) << job.error().text();
  ServerLike first = start_in(*job);
  ServerLike second = start_in(*job);
  const auto first_pid = static_cast<std::uint32_t>(first.spawned.process.pid());
  const auto second_pid = static_cast<std::uint32_t>(second.spawned.process.pid());
  ASSERT_TRUE(is_process_running(first_pid));
  ASSERT_TRUE(is_process_running(first.grandchild));

  *job = Job();
  EXPECT_TRUE(testing::ends_soon(first_pid));
  EXPECT_TRUE(testing::ends_soon(first.grandchild));
  EXPECT_TRUE(testing::ends_soon(second_pid));
  EXPECT_TRUE(testing::ends_soon(second.grandchild));
  // The children are reaped only after they have been seen to end.
  EXPECT_TRUE(first.spawned.process.wait().has_value());
  EXPECT_TRUE(second.spawned.process.wait().has_value());
}

TEST(Job, ReapingALeaderReleasesWhatIsLeftOfItsGroup) {
  auto job = Job::create();
  ASSERT_TRUE(job.has_value()) << job.error().text();
  ServerLike server = start_in(*job);
  ASSERT_TRUE(server.spawned.process.kill().has_value());
  ASSERT_TRUE(server.spawned.process.wait().has_value());

  if (kGroupEndsWithItsLeader) {
    EXPECT_TRUE(testing::ends_soon(server.grandchild));
  } else {
    EXPECT_TRUE(is_process_running(server.grandchild));
  }
  *job = Job();
  EXPECT_TRUE(testing::ends_soon(server.grandchild));
}

// Once wait() has reaped the child it has ended, so assign is expected to fail.
TEST(Job, AProcessThatWasWaitedForCannotJoin) {
  auto job = Job::create();
  ASSERT_TRUE(job.has_value()) << job.error().text();
  ProcessOptions options;
  options.program = path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = {"exit", "0"};
  options.own_process_group = true;
  auto spawned = spawn_process(options);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().text();
  ASSERT_TRUE(spawned->process.wait().has_value());
  EXPECT_FALSE(job->assign(spawned->process).has_value());
}

}  // namespace
}  // namespace vemtra::os
