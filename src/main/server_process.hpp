// ServerProcess: the managed state that holds the running local server, the
// rules for storing a server in it, and stop_local_server, which ends it at
// exit.
#pragma once

#include <optional>
#include <string_view>

#include "framework/application.hpp"
#include "process_guard/server_child.hpp"
#include "support/io_error.hpp"
#include "support/poisonable_mutex.hpp"

namespace vemtra {

inline constexpr char kServerStateLockFailed[] = "Server state lock failed";

// At most one server child, under a lock that a failing holder poisons.
struct ServerProcess {
  // The name the framework's missing-state failure gives it.
  static constexpr std::string_view kDisplayName = "vemtra_desktop::ServerProcess";
  using Slot = PoisonableMutex<std::optional<ServerChild>>;
  Slot slot;
};

// The application's ServerProcess; stops the program when it was never managed.
ServerProcess& server_process_state(const framework::ApplicationHandle& app);

// For a lock that was found poisoned: releases it and gives the start-up error.
IoError server_state_lock_failed(ServerProcess::Slot::Guard guard);

// Stores this launch's server. An older server in the slot is ended first,
// under the lock. A poisoned lock stores nothing: the child is ended outside
// the lock and the error is "Server state lock failed".
IoResult<void> store_server_child(ServerProcess& state, ServerChild child);

// Takes the child out under the lock, poisoned or not, and lets go of it
// after releasing the lock: the kill and the wait never hold up other
// holders. A second call finds the slot empty and does nothing.
void stop_local_server(ServerProcess& state);

// The same through the application; does nothing when ServerProcess was
// never managed.
void stop_local_server(const framework::ApplicationHandle& app);

}  // namespace vemtra
