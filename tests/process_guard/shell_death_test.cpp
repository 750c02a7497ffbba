// The job proven for real: a stand-in shell starts a server-like child (which
// starts a grandchild), puts it into the server job and is then killed; the
// server and its grandchild must end without any help from the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/testing/pipe_lines.hpp"
#include "os/testing/process_end.hpp"
#include "os/process_status.hpp"

namespace vemtra {
namespace {

TEST(ServerJob, ServerEndsWhenTheShellIsKilled) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_JOB_SHELL);
  options.arguments = {VEMTRA_CHILD_HELPER};
  options.stdout_stream = os::Stdio::pipe();
  auto shell = os::spawn_process(options);
  ASSERT_TRUE(shell.has_value()) << shell.error().text();

  const std::string report = os::testing::read_line(*shell->stdout_pipe);
  std::istringstream words(report);
  std::string server_word, grandchild_word;
  std::uint32_t server = 0, grandchild = 0;
  words >> server_word >> server >> grandchild_word >> grandchild;
  ASSERT_EQ(server_word, "server") << report;
  ASSERT_EQ(grandchild_word, "grandchild") << report;
  ASSERT_TRUE(os::is_process_running(server));
  ASSERT_TRUE(os::is_process_running(grandchild));

  ASSERT_TRUE(shell->process.kill().has_value());
  ASSERT_TRUE(shell->process.wait().has_value());
  EXPECT_TRUE(os::testing::ends_soon(server));
  EXPECT_TRUE(os::testing::ends_soon(grandchild));
}

}  // namespace
}  // namespace vemtra
