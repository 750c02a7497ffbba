// The start-up's reservation of the saved port, with its one recovery: when
// the port is in use, a stale server of this installation is stopped and
// the port reserved once more.
#pragma once

#include <filesystem>
#include <string_view>

#include "local_startup/port_reservation.hpp"
#include "process_guard/stale_server.hpp"
#include "support/io_error.hpp"

namespace vemtra {

inline constexpr std::string_view kStaleServerStoppedLogLine = "Stopped a local server left behind by an earlier session";

// Every failure is logged and explained by saved_address_unavailable: the
// first bind error unless a stale server was stopped, else the second one.
IoResult<local_startup::PortReservation> reserve_port_with_recovery(const std::filesystem::path& data_dir,
                                                                    const std::filesystem::path& node_path,
                                                                    const StaleServerCalls& calls = {});

}  // namespace vemtra
