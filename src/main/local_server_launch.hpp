// launch_local_server: starts the installation's runtime on server.js with its
// output in server.log, puts it in the server job, proves that the server
// answering on the reserved port is this launch's, and gives the main
// window its address and origin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_startup/port_reservation.hpp"
#include "local_startup/readiness.hpp"
#include "main/startup_error.hpp"
#include "process_guard/server_child.hpp"
#include "process_guard/server_job.hpp"
#include "support/url/origin.hpp"
#include "support/url/url.hpp"

namespace vemtra {

inline constexpr char kServerLogName[] = "server.log";
inline constexpr char kServerScript[] = "server.js";

inline constexpr char kStartingLocalServer[] = "Starting local server from {}";
inline constexpr char kLocalServerSpawned[] = "Local server spawned with PID {}";
inline constexpr char kLifetimeGuardUnavailable[] = "Local server lifetime guard unavailable: {}";
inline constexpr char kLocalServerNotReady[] = "Local server did not become ready: {}";
inline constexpr char kLocalServerReady[] = "Local server ready";

struct LaunchedServer {
  ServerChild child;
  url::Url main_url;   // http://127.0.0.1:{port}{entry_path}
  url::Origin origin;  // of main_url: what the main window may show
};

// What the start-up leaves at its defaults: tests shorten the readiness
// budget or hand in a job cell of their own.
struct LaunchOptions {
  ReadinessLimits readiness{};
  ServerJob* job = nullptr;  // none: the process-wide ServerJob
};

// Takes over the reservation and closes it on every path, just before the
// server starts at the latest. On failure a started server has been killed
// and reaped before this returns.
StartupResult<LaunchedServer> launch_local_server(
    const std::filesystem::path& data_dir, const std::filesystem::path& prepared_data_dir,
    const std::filesystem::path& server_dir, const std::filesystem::path& node_path,
    const std::filesystem::path& db_path, local_startup::PortReservation reservation, std::uint16_t port,
    std::string_view auth_secret, std::string_view device_id, std::string_view startup_nonce,
    std::string_view entry_path, const std::optional<std::string>& sync_origin, std::string_view identifier);

StartupResult<LaunchedServer> launch_local_server(
    const std::filesystem::path& data_dir, const std::filesystem::path& prepared_data_dir,
    const std::filesystem::path& server_dir, const std::filesystem::path& node_path,
    const std::filesystem::path& db_path, local_startup::PortReservation reservation, std::uint16_t port,
    std::string_view auth_secret, std::string_view device_id, std::string_view startup_nonce,
    std::string_view entry_path, const std::optional<std::string>& sync_origin, std::string_view identifier,
    const LaunchOptions& options);

// "file:" and the database path as text: what is not Unicode in it shows as
// U+FFFD, and on Windows its backslashes become slashes.
std::string database_url(const std::filesystem::path& db_path);

}  // namespace vemtra
