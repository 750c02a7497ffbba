// The local server's loopback port: chosen once, kept in server-port.txt,
// and bound at every start so that it is held until the server starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "os/file.hpp"
#include "os/tcp_listener.hpp"
#include "support/io_error.hpp"

namespace vemtra::local_startup {

inline constexpr char kPortFileName[] = "server-port.txt";

inline constexpr char kInvalidSavedAddress[] =
    "The saved Vemtra local address is invalid. Preserve server-port.txt and the app data "
    "directory; contact support instead of resetting the address.";

// A socket bound to 127.0.0.1 and listening; it only holds the port.
using PortReservation = os::TcpListener;

// Writes "{port}\n" into the new port file and flushes it to disk.
IoResult<void> save_port(os::File& file, std::uint16_t port);

// The system calls behind a reservation, the system's own unless a test
// stands in for one that the system cannot be made to refuse on demand: a
// bind of a saved port that Windows reserved, every random port busy, a disk
// that fails while the new file is written.
struct PortCalls {
  std::function<IoResult<PortReservation>(std::uint16_t)> bind = os::listen_on_loopback;
  std::function<IoResult<void>(os::File&, std::uint16_t)> save = save_port;
};

IoResult<PortReservation> reserve_port(const std::filesystem::path& data_dir, const PortCalls& calls = {});

// Saves the port of a freshly bound listener in a new port file; when another
// instance created the file first, its port is bound instead.
IoResult<PortReservation> claim_port_file(const std::filesystem::path& path, PortReservation listener,
                                          std::uint16_t port, const PortCalls& calls = {});

IoResult<std::uint16_t> read_port_file(const std::filesystem::path& path);

// The accepted forms of the file's content (at most 16 bytes, UTF-8,
// trimmed, ASCII digits, 1024..65535).
IoResult<std::uint16_t> parse_port_file(std::string_view content);

IoResult<PortReservation> bind_saved_port(std::uint16_t port, const PortCalls& calls = {});

IoResult<std::uint16_t> read_saved_port(const std::filesystem::path& data_dir);

IoResult<void> check_port_file_present(const std::filesystem::path& data_dir);

// Logs the failure to startup.log and adds the data folder to its text.
IoError saved_address_unavailable(const std::filesystem::path& data_dir, IoError error);

}  // namespace vemtra::local_startup
