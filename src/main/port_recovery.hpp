// The start-up's reservation of the saved port, with its one recovery: when
// the port is in use, a stale server of this installation is stopped and
// the port reserved once more.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "local_startup/port_reservation.hpp"
#include "process_guard/stale_server.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr std::string_view kStaleServerStoppedLogLine = "Stopped a local server left behind by an earlier session";

// The calls a test stands in for, the real ones otherwise: the reservation,
// whose refusals other than "address in use" a free loopback port cannot be
// made to give, and those of the stale-server stop.
struct PortRecoveryCalls {
  std::function<IoResult<local_startup::PortReservation>(const std::filesystem::path& data_dir)> reserve_port =
      [](const std::filesystem::path& data_dir) { return local_startup::reserve_port(data_dir); };
  StaleServerCalls stale_server;
};

// Every failure is logged and explained by saved_address_unavailable: the
// first bind error unless a stale server was stopped, else the second one.
IoResult<local_startup::PortReservation> reserve_port_with_recovery(const std::filesystem::path& data_dir,
                                                                    const std::filesystem::path& node_path,
                                                                    const PortRecoveryCalls& calls = {});

}  // namespace vemtra
