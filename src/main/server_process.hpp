// ServerProcess: the managed state that holds the running local server, and
// stop_local_server, which ends it at exit.
#pragma once

#include <optional>

#include "process_guard/server_child.hpp"
#include "support/poisonable_mutex.hpp"

namespace vemtra {

// At most one server child, under a lock that a failing holder poisons.
struct ServerProcess {
  PoisonableMutex<std::optional<ServerChild>> slot;
};

// Takes the child out under the lock, poisoned or not, and lets go of it
// after releasing the lock: the kill and the wait never hold up other
// holders. A second call finds the slot empty and does nothing.
void stop_local_server(ServerProcess& state);

}  // namespace vemtra
