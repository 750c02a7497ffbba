// on_run_event: whatever asked for the exit, a staged update goes first and
// the local server is stopped after it.
#include "main/run_event.hpp"

#include "main/server_process.hpp"
#include "updater/update_manager.hpp"

namespace vemtra {

void on_run_event(const framework::ApplicationHandle& app, framework::RunEvent& event) {
  if (event.kind() != framework::RunEvent::Kind::ExitRequested) return;
  updater::install_pending_update(app);
  stop_local_server(app);
}

}  // namespace vemtra
