// The run-event callback on a real application: the exit request stops the
// stored server and is never prevented; other events change nothing.
#include "main/run_event.hpp"

#include <gtest/gtest.h>

#include "main/server_process.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "support/uuid.hpp"
#include "updater/pending_update.hpp"

namespace vemtra {
namespace {

// Each test builds its own application that manages both ServerProcess and updater::PendingUpdate.
// The identifier ends in a fresh UUID, so no two builds share one.
class RunEventCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::Builder builder;
    builder.manage<ServerProcess>();
    builder.manage<updater::PendingUpdate>();
    auto built = builder.build(framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}});
    ASSERT_TRUE(built.has_value()) << built.error().text();
    // app_ is an optional so that it can be filled only after a successful build. handle()
    // dereferences it, so handle() is only usable once SetUp has passed.
    app_.emplace(std::move(*built));
  }

  framework::ApplicationHandle handle() const { return app_->handle(); }

  // A sleeping child stands in for the local server; returns its pid.
  std::uint32_t store_server() {
    os::ProcessOptions options;
    options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
    options.arguments = {"sleep", "60000"};
    auto spawned = os::spawn_process(options);
    EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
    // The pid is read before the spawned process is moved into the slot, because afterwards only
    // the slot holds it.
    const auto pid = static_cast<std::uint32_t>(spawned->process.pid());
    // Stores straight into the application's ServerProcess slot under its lock. on_run_event then
    // finds the process there.
    server_process_state(handle()).slot.lock()->emplace(std::move(*spawned));
    return pid;
  }

  std::optional<framework::Application> app_;
};

TEST_F(RunEventCallback, AnExitRequestStopsTheServerWithoutPreventingTheExit) {
  // One pass has no exit code and one has code 1. Each pass stores a new server, because the
  // previous pass's exit request left the slot empty.
  for (const std::optional<int> code : {std::optional<int>(), std::optional<int>(1)}) {
    const std::uint32_t pid = store_server();
    auto event = framework::RunEvent::exit_requested(code);
    on_run_event(handle(), event);
    EXPECT_FALSE(os::is_process_running(pid));
    EXPECT_FALSE(event.exit_prevented());
    EXPECT_FALSE(server_process_state(handle()).slot.lock()->has_value());
  }
}

// The first request ends the server and empties the slot. The second finds nothing to stop, and it
// must still leave the exit allowed.
TEST_F(RunEventCallback, ASecondExitRequestFindsNothingToStop) {
  store_server();
  auto first = framework::RunEvent::exit_requested(std::nullopt);
  on_run_event(handle(), first);
  auto second = framework::RunEvent::exit_requested(std::nullopt);
  on_run_event(handle(), second);
  EXPECT_FALSE(second.exit_prevented());
  EXPECT_FALSE(server_process_state(handle()).slot.lock()->has_value());
}

TEST_F(RunEventCallback, OtherEventsLeaveTheServerRunning) {
  const std::uint32_t pid = store_server();
  // ready and exit are not exit requests, so the server keeps running after each. The final exit
  // request ends it, so no sleeping child outlives the test.
  for (auto event : {framework::RunEvent::ready(), framework::RunEvent::exit()}) {
    on_run_event(handle(), event);
    EXPECT_TRUE(os::is_process_running(pid));
  }
  auto stop = framework::RunEvent::exit_requested(std::nullopt);
  on_run_event(handle(), stop);
  EXPECT_FALSE(os::is_process_running(pid));
}

}  // namespace
}  // namespace vemtra
