// ServerProcess holding real child processes: storing a server (an older one
// is ended, a poisoned lock refuses) and stop_local_server, directly and
// through an application.
#include "main/server_process.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "support/uuid.hpp"

namespace vemtra {
namespace {

// A sleeping child stands in for the local server.
ServerChild sleeping_child() {
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_CHILD_HELPER);
  options.arguments = {"sleep", "60000"};
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
  return ServerChild(std::move(*spawned));
}

// Pids are handled as std::uint32_t throughout these tests, so they can be compared with
// os::is_process_running.
std::uint32_t pid_of(const ServerChild& child) { return static_cast<std::uint32_t>(child.process().pid()); }

// Returns the stored child's pid.
std::uint32_t store_sleeping_child(ServerProcess& state) {
  ServerChild child = sleeping_child();
  const std::uint32_t pid = pid_of(child);
  state.slot.lock()->emplace(std::move(child));
  EXPECT_TRUE(os::is_process_running(pid));
  return pid;
}

// An exception is thrown while the guard is held, and the guard is released during unwinding. The
// assertion confirms that leaving the lock this way poisons the slot.
void poison(ServerProcess& state) {
  try {
    auto guard = state.slot.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state.slot.is_poisoned());
}

// Storing into an occupied slot ends the older process and keeps the newer one. The final stop
// ends the newer one too.
TEST(StoreServerChild, StoresTheServerAndEndsAnOlderOne) {
  ServerProcess state;
  const std::uint32_t older = store_sleeping_child(state);
  ServerChild child = sleeping_child();
  const std::uint32_t newer = pid_of(child);
  ASSERT_TRUE(store_server_child(state, std::move(child)).has_value());
  EXPECT_FALSE(os::is_process_running(older));
  EXPECT_TRUE(os::is_process_running(newer));
  stop_local_server(state);
  EXPECT_FALSE(os::is_process_running(newer));
}

// On a poisoned lock, store_server_child fails with kind Other and the quoted text. It ends the
// child it was given and leaves the slot empty. slot.lock() still gives access after poisoning.
TEST(StoreServerChild, APoisonedLockStoresNothingAndEndsTheServer) {
  ServerProcess state;
  poison(state);
  ServerChild child = sleeping_child();
  const std::uint32_t pid = pid_of(child);
  auto stored = store_server_child(state, std::move(child));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(stored.error().text(), "Server state lock failed");
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_FALSE(state.slot.lock()->has_value());
}

// The second stop finds an empty slot and returns. Ending a server happens at most once.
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

// stop_local_server reaches the slot through a poisoned lock and ends the process. The poison is
// left set.
TEST(StopLocalServer, StillEndsTheServerWhenTheLockIsPoisoned) {
  ServerProcess state;
  const std::uint32_t pid = store_sleeping_child(state);
  poison(state);
  stop_local_server(state);
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_FALSE(state.slot.lock()->has_value());
  EXPECT_TRUE(state.slot.is_poisoned());  // neither reported nor cleared
}

// The fresh UUID in the identifier gives each application its own.
framework::FrameworkContext test_context() {
  return framework::FrameworkContext{"org.vemtra.test-" + new_uuid_v4_text().value(), {}};
}

TEST(StopLocalServer, ThroughTheApplicationEndsItsServer) {
  framework::Builder builder;
  builder.manage<ServerProcess>();
  auto app = builder.build(test_context());
  ASSERT_TRUE(app.has_value()) << app.error().text();
  // server_process_state returns the ServerProcess that the application manages. A child stored
  // there is what stop_local_server(handle) then ends.
  const std::uint32_t pid = store_sleeping_child(server_process_state(app->handle()));
  stop_local_server(app->handle());
  EXPECT_FALSE(os::is_process_running(pid));
}

// Asking for the state of an application that never managed ServerProcess ends the program.
// EXPECT_DEATH runs the call in a child process and matches its message, which names the type.
TEST(ServerProcessStateDeathTest, NeverRegisteredStopsTheProgramNamingTheType) {
  auto app = framework::Builder().build(test_context());
  ASSERT_TRUE(app.has_value()) << app.error().text();
  EXPECT_DEATH(server_process_state(app->handle()), "state not managed for type `vemtra_desktop::ServerProcess`");
}

// In contrast, stop_local_server on such an application returns without ending the program. The
// test passes simply by returning.
TEST(StopLocalServer, ThroughAnApplicationWithoutServerStateDoesNothing) {
  auto app = framework::Builder().build(test_context());
  ASSERT_TRUE(app.has_value()) << app.error().text();
  stop_local_server(app->handle());
}

}  // namespace
}  // namespace vemtra
