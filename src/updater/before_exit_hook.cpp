/*
 * Runs just before the update plugin starts the installer. It sets the shared installing flag
 * first, then stops the local server, then runs the framework's clean-up.
 */
#include "updater/before_exit_hook.hpp"

#include "main/server_process.hpp"

namespace vemtra::updater {

void before_exit_hook(const BeforeExitHookCaptures& captures) {
  captures.installing->store(true, std::memory_order_seq_cst);
  stop_local_server(captures.app);
  captures.app.cleanup_before_exit();
}

void consume_before_exit_hook(BeforeExitHookCaptures captures) { before_exit_hook(captures); }

}  // namespace vemtra::updater
