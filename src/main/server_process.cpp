// stop_local_server: empties ServerProcess and ends the server it held.
#include "main/server_process.hpp"

namespace vemtra {

void stop_local_server(ServerProcess& state) {
  std::optional<ServerChild> taken;
  {
    auto guard = state.slot.lock();  // a poisoned lock is used alike, and neither reported nor cleared
    taken.swap(*guard);
  }
  // Leaving scope destroys the child, if there was one: kill, then wait.
}

}  // namespace vemtra
