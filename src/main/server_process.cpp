// ServerProcess: storing this launch's server, and stop_local_server, which
// empties the slot and ends the server it held.
#include "main/server_process.hpp"

namespace vemtra {

ServerProcess& server_process_state(const framework::ApplicationHandle& app) { return app.state<ServerProcess>(); }

IoError server_state_lock_failed(ServerProcess::Slot::Guard guard) {
  guard.unlock();
  return IoError(IoErrorKind::Other, kServerStateLockFailed);
}

IoResult<void> store_server_child(ServerProcess& state, ServerChild child) {
  auto guard = state.slot.lock();
  // The child, a parameter, is ended when this returns: after the lock is released.
  if (guard.was_poisoned()) return std::unexpected(server_state_lock_failed(std::move(guard)));
  *guard = std::move(child);  // ends an older child first
  return {};
}

void stop_local_server(ServerProcess& state) {
  std::optional<ServerChild> taken;
  {
    auto guard = state.slot.lock();  // a poisoned lock is used alike, and neither reported nor cleared
    taken.swap(*guard);
  }
  // Leaving scope destroys the child, if there was one: kill, then wait.
}

void stop_local_server(const framework::ApplicationHandle& app) {
  if (auto* state = app.try_state<ServerProcess>()) stop_local_server(*state);
}

}  // namespace vemtra
