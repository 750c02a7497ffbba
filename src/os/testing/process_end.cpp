/*
 * Polls every 10 ms until no process runs under the id, and returns false once two seconds of
 * steady-clock time pass with it still running.
 */
#include "os/testing/process_end.hpp"

#include <chrono>
#include <thread>

#include "os/process_status.hpp"

namespace vemtra::os::testing {

bool ends_soon(std::uint32_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (is_process_running(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vemtra::os::testing
