// stop_local_server over a ServerProcess holding a real child process.
#include "main/server_process.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"

namespace vemtra {
namespace {

// A sleeping child stands in for the local server; returns its pid.
std::uint32_t store_sleeping_child(ServerProcess& state) {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = {"sleep", "60000"};
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  const auto pid = static_cast<std::uint32_t>(spawned->process.pid());
  state.slot.lock()->emplace(std::move(*spawned));
  EXPECT_TRUE(os::is_process_running(pid));
  return pid;
}

TEST(StopLocalServer, EndsTheStoredServerOnceAndThenFindsNothing) {
  ServerProcess state;
  const std::uint32_t pid = store_sleeping_child(state);
  stop_local_server(state);
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_FALSE(state.slot.lock()->has_value());
  stop_local_server(state);
  EXPECT_FALSE(state.slot.lock()->has_value());
}

TEST(StopLocalServer, WithNothingStoredReturns) {
  ServerProcess state;
  stop_local_server(state);
  EXPECT_FALSE(state.slot.lock()->has_value());
  EXPECT_FALSE(state.slot.is_poisoned());
}

TEST(StopLocalServer, StillEndsTheServerWhenTheLockIsPoisoned) {
  ServerProcess state;
  const std::uint32_t pid = store_sleeping_child(state);
  try {
    auto guard = state.slot.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state.slot.is_poisoned());
  stop_local_server(state);
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_FALSE(state.slot.lock()->has_value());
  EXPECT_TRUE(state.slot.is_poisoned());  // neither reported nor cleared
}

}  // namespace
}  // namespace vemtra
