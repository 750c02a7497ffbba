// Until the update loop exists nothing is ever kept or staged, so each entry
// point finds nothing to do.
#include "updater/update_manager.hpp"

namespace vemtra::updater {

bool resume_kept_update(const framework::ApplicationHandle&) { return false; }

void spawn_update_task(framework::ApplicationHandle) {}

void install_pending_update(const framework::ApplicationHandle&) {}

}  // namespace vemtra::updater
