/*
 * Reserves the saved port, and only when the bind fails with AddrInUse reads the saved port, stops
 * a stale server there and reserves once more. Each failure is passed through
 * saved_address_unavailable, and no more than one retry is made.
 */
#include "main/port_recovery.hpp"

#include "main/startup_log.hpp"

namespace vemtra {
namespace {

namespace ls = local_startup;

}  // namespace

IoResult<ls::PortReservation> reserve_port_with_recovery(const std::filesystem::path& data_dir,
                                                         const std::filesystem::path& node_path,
                                                         const PortRecoveryCalls& calls) {
  auto first = calls.reserve_port(data_dir);
  if (first) return first;
  // Only "address in use" leads to the stale-server stop; every other refusal is reported at once
  // with its own error.
  if (first.error().kind() != IoErrorKind::AddrInUse) {
    return std::unexpected(ls::saved_address_unavailable(data_dir, std::move(first.error())));
  }
  const auto port = ls::read_saved_port(data_dir);
  if (!port) return std::unexpected(ls::saved_address_unavailable(data_dir, std::move(first.error())));
  const auto stopped = stop_stale_server(*port, node_path, calls.stale_server);
  // A stop that fails and a stop that yields false both end the attempt, still with the first
  // bind's error.
  if (!stopped || !*stopped) {
    return std::unexpected(ls::saved_address_unavailable(data_dir, std::move(first.error())));
  }
  append_startup_log(data_dir, kStaleServerStoppedLogLine);
  auto second = calls.reserve_port(data_dir);
  if (second) return second;
  // Once a stale server was stopped, the second bind's error is the one reported.
  return std::unexpected(ls::saved_address_unavailable(data_dir, std::move(second.error())));
}

}  // namespace vemtra
