// The before-exit hook over a real server child, and the take out of a
// poisoned PendingUpdate at exit.
#include "updater/before_exit_hook.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "../framework/updater/run_task.hpp"
#include "main/server_process.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "update_test_app.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater {
namespace {

using testing::ReleaseServer;
using testing::UpdateTestApp;

// Starts the child helper sleeping for 60000 ms and stores it in the ServerProcess slot as the
// local server. It returns the child's pid, or 0 after recording a test failure when the spawn
// fails.
std::uint32_t store_sleeping_server(const framework::ApplicationHandle& app) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = {"sleep", "60000"};
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned) << spawned.error().text();
  if (!spawned) return 0;
  const auto pid = static_cast<std::uint32_t>(spawned->process.pid());
  app.state<ServerProcess>().slot.lock()->emplace(std::move(*spawned));
  return pid;
}

// Registers the two states that the hook and install_pending_update read.
framework::Builder shell_state() {
  framework::Builder builder;
  builder.manage<ServerProcess>().manage<PendingUpdate>();
  return builder;
}

TEST(BeforeExitHook, MarksTheUpdateStopsTheServerOnceAndCleansUpEachTime) {
  UpdateTestApp app({}, shell_state());
  const std::uint32_t pid = store_sleeping_server(app.handle());
  ASSERT_NE(pid, 0u);
  // The flag is shared so the test can still read it after the captures are consumed.
  BeforeExitHookCaptures captures{app.handle(), std::make_shared<std::atomic<bool>>(false)};
  before_exit_hook(captures);
  EXPECT_TRUE(captures.installing->load());
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_FALSE(app.handle().state<ServerProcess>().slot.lock()->has_value());
  // The clean-up has shut the run time down: a new task is dropped unrun.
  bool ran = false;
  app.handle().async_runtime().spawn([](bool& flag) -> framework::Task<void> {
    flag = true;
    co_return;
  }(ran));
  // A second call must still work with the slot already empty.
  before_exit_hook(captures);  // nothing left to stop; no failure
  EXPECT_TRUE(captures.installing->load());
  auto flag = captures.installing;
  consume_before_exit_hook(std::move(captures));
  EXPECT_TRUE(flag->load());
  // A use count of 1 shows that consuming the captures released their copy of the flag.
  EXPECT_EQ(flag.use_count(), 1);
  EXPECT_FALSE(ran);
}

TEST(InstallPendingUpdate, TakesTheStagedUpdateFromAPoisonedLockAndReportsAFailedPreparation) {
  UpdateTestApp app({ReleaseServer::get().manifest("version=0.1.7")}, shell_state());
  // run_task drives the staging pass to its end; each layer of the result must hold a value for an
  // update to be staged.
  auto staged = testing::run_task(app.handle(), check_and_stage_update(app.handle()));
  ASSERT_TRUE(staged && *staged && **staged);
  auto& pending = app.handle().state<PendingUpdate>();
  // Throwing while the guard holds the lock leaves the slot poisoned, which install_pending_update
  // must get past.
  try {
    auto guard = pending.slot.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(pending.slot.is_poisoned());

  testing::TempFolder temp;
  // TMP and TMPDIR below point under this plain file, so no temporary folder can be made there and
  // preparing the install fails.
  testing::write_file(temp / "file", "");
  ::testing::internal::CaptureStderr();  // its file goes to the usable temporary folder
  testing::ScopedEnvironmentVariable tmp("TMP", (temp / "file" / "tmp").string());
  testing::ScopedEnvironmentVariable tmpdir("TMPDIR", (temp / "file" / "tmp").string());
  install_pending_update(app.handle());
  // The first call took the update out of the slot, so this one finds the slot empty and logs
  // nothing.
  install_pending_update(app.handle());  // the slot is empty now: nothing more
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(output.starts_with("[updater] install skipped: ")) << output;
  // A single newline means only the first call wrote a line.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_FALSE(pending.slot.lock()->has_value());
}

}  // namespace
}  // namespace vemtra::updater
