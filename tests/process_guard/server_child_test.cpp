// ServerChild with real child processes: letting go of it always ends the
// process, whatever state the process is in.
#include "process_guard/server_child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/path_text.hpp"
#include "os/process_status.hpp"

namespace vemtra {
namespace {

// Output goes to the null device, so no pipe can fill up or needs reading.
os::ProcessOptions helper(std::vector<std::string> arguments) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = std::move(arguments);
  options.stdout_stream = os::Stdio::null_device();
  options.stderr_stream = os::Stdio::null_device();
  return options;
}

ServerChild start(os::ProcessOptions options) {
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  return ServerChild(std::move(spawned.value()));
}

std::uint32_t pid_of(const ServerChild& child) { return static_cast<std::uint32_t>(child.process().pid()); }

TEST(ServerChild, DestroyingItEndsTheProcessBeforeReturning) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool stdin_pipe;
  };
  // The second case is a child blocked reading a stdin pipe that the ServerChild still holds open.
  const Case cases[] = {
      {"sleeping", {"sleep", "60000"}, false},
      {"reading its stdin pipe", {"echo"}, true},
  };
  for (const Case& c : cases) {
    os::ProcessOptions options = helper(c.arguments);
    if (c.stdin_pipe) options.stdin_stream = os::Stdio::pipe();
    std::uint32_t pid = 0;
    {
      ServerChild child = start(options);
      pid = pid_of(child);
      EXPECT_TRUE(os::is_process_running(pid)) << c.what;
    }
    EXPECT_FALSE(os::is_process_running(pid)) << c.what;
  }
}

TEST(ServerChild, DestroyingAChildThatHasExitedReturns) {
  std::uint32_t pid = 0;
  {
    ServerChild child = start(helper({"exit", "0"}));
    // The test waits until the child has exited on its own, so the destructor meets a process that
    // has already ended.
    pid = pid_of(child);
    while (os::is_process_running(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(os::is_process_running(pid));
}

TEST(ServerChild, ReplacingItEndsTheEarlierChildOnly) {
  ServerChild held = start(helper({"sleep", "60000"}));
  const std::uint32_t first = pid_of(held);
  ServerChild next = start(helper({"sleep", "60000"}));
  const std::uint32_t second = pid_of(next);

  // Move assignment ends the child held before and keeps the one moved in running.
  held = std::move(next);
  EXPECT_FALSE(os::is_process_running(first));
  EXPECT_TRUE(os::is_process_running(second));
  EXPECT_EQ(pid_of(held), second);
}

}  // namespace
}  // namespace vemtra
