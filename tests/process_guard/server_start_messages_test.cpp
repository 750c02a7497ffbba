// The early-exit check on real children and the spawn-failure message with
// its startup.log line.
#include "process_guard/server_start_messages.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "os/path_text.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

// Spawns the child helper with `arguments` as its command and its standard output sent to the null
// device, then hands the started process to a ServerChild for the checks below.
ServerChild start(std::vector<std::string> arguments) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = std::move(arguments);
  options.stdout_stream = os::Stdio::null_device();
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  return ServerChild(std::move(spawned.value()));
}

// A child asked to sleep for 60000 is still up when the check runs, so the check succeeds on a
// live process.
TEST(CheckServerAlive, ARunningServerPasses) {
  ServerChild child = start({"sleep", "60000"});
  auto alive = check_server_alive(child);
  EXPECT_TRUE(alive.has_value()) << alive.error().text();
}

TEST(CheckServerAlive, AnExitedServerFailsWhateverItsExitCode) {
  // A zero and a non-zero exit code must give the same error, so the check treats any exit before
  // startup as a failure, not only a failing one.
  for (const char* code : {"0", "3"}) {
    ServerChild child = start({"exit", code});
    // Polls until the exit is seen: the check itself never waits.
    IoResult<void> alive;
    while ((alive = check_server_alive(child)).has_value()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The text must be exactly the shared constant; `code` is streamed so a failure shows which of
    // the two exits broke it.
    EXPECT_EQ(alive.error().kind(), IoErrorKind::Other);
    EXPECT_EQ(alive.error().text(), kServerStoppedBeforeStartup) << code;
  }
}

TEST(ServerSpawnFailed, MessageAndLogLineCarryTheCause) {
  const testing::TempFolder temp;
  const auto& data_dir = temp.path();
  // The runtime folder under the temporary folder is never created, so the spawn fails with a real
  // NotFound error from the system, used as the cause.
  const auto program = data_dir / "runtime" / "no-such-node.exe";
  os::ProcessOptions options;
  options.program = program;
  auto spawned = os::spawn_process(options);
  ASSERT_FALSE(spawned.has_value());
  const IoError cause = spawned.error();
  ASSERT_EQ(cause.kind(), IoErrorKind::NotFound);

  // Besides returning an error of kind Other whose text is a fixed prefix plus the cause's text,
  // the call appends a line naming the program to startup.log in `data_dir`.
  const IoError failed = server_spawn_failed(data_dir, program, cause);
  EXPECT_EQ(failed.kind(), IoErrorKind::Other);
  EXPECT_EQ(failed.text(), "Could not start the local Vemtra server: " + cause.text());

  // The log is read in binary so its "\n" is compared exactly as written; the whole file must
  // equal one line because the folder starts empty.
  std::ifstream in(data_dir / "startup.log", std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_EQ(log.str(), "Server spawn failed for " + os::display_path(program) + ": " + cause.text() + "\n");
}

}  // namespace
}  // namespace vemtra
