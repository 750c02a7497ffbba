// The launch in its order: the server's command and environment, server.log
// recreated, the port let go, the spawn, the job, the readiness proof, the
// main window's address and a last check that the server still runs.
#include "main/local_server_launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "main/startup_log.hpp"
#include "os/file.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "process_guard/server_start_messages.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;

inline constexpr char kDatabaseUrl[] = "file:{}";
inline constexpr char kMainUrl[] = "http://127.0.0.1:{}{}";

// What the server is told, besides the shell's own environment.
struct ServerSettings {
  const fs::path& prepared_data_dir;
  const fs::path& db_path;
  std::uint16_t port;
  std::string_view auth_secret;
  std::string_view device_id;
  std::string_view startup_nonce;
  std::string_view identifier;
};

std::vector<os::EnvironmentChange> server_environment(const ServerSettings& s) {
  return {
      {"HOSTNAME", "127.0.0.1"},
      {"PORT", std::to_string(s.port)},
      {"DATABASE_URL", database_url(s.db_path)},
      {"AUTH_SECRET", std::string(s.auth_secret)},
      {"VEMTRA_DESKTOP_MODE", "true"},
      {"STORAGE_DRIVER", "local"},
      {"VEMTRA_DESKTOP_DATA_DIR", std::nullopt, s.prepared_data_dir},
      {"VEMTRA_DESKTOP_APP_ID", std::string(s.identifier)},
      {"VEMTRA_DEVICE_ID", std::string(s.device_id)},
      {"VEMTRA_STARTUP_NONCE", std::string(s.startup_nonce)},
      // Whatever the shell itself was started with never reaches the server.
      {"VEMTRA_SERVER_URL", std::nullopt},
      {"VEMTRA_SYNC_SERVER_URL", std::nullopt},
  };
}

void add_sync_environment(os::ProcessOptions& command, const std::string& sync_origin) {
  command.environment.push_back({"VEMTRA_SYNC_SERVER_URL", sync_origin});
  command.environment.push_back({"VEMTRA_DESKTOP_SYNC_PREVIEW", "true"});
  command.environment.push_back({"VEMTRA_DESKTOP_REPLICATION", "true"});
}

os::ProcessOptions server_command(const fs::path& node_path, const fs::path& server_dir,
                                  const ServerSettings& settings) {
  os::ProcessOptions command;
  command.program = node_path;
  command.arguments = {kServerScript};
  command.working_dir = server_dir;
  command.environment = server_environment(settings);
  command.stdin_stream = os::Stdio::null_device();
  command.no_window = true;
  // POSIX: the server job guards process groups.
  command.own_process_group = true;
  return command;
}

// server.log recreated, the port let go, the server started with both its
// output streams in server.log. The shell's own handles on server.log are
// closed when this returns; the child keeps its inherited copies.
StartupResult<ServerChild> start_server(const fs::path& data_dir, local_startup::PortReservation reservation,
                                        os::ProcessOptions command, const std::optional<std::string>& sync_origin) {
  auto server_log = os::create_or_truncate_for_write(data_dir / kServerLogName);
  if (!server_log) return std::unexpected(server_log.error());
  // Nothing holds the port until the server binds it; the nonce of the
  // readiness answer proves that the one answering is this launch's.
  reservation.close();
  auto duplicate = server_log->duplicate();
  if (!duplicate) return std::unexpected(duplicate.error());
  command.stdout_stream = os::Stdio::to_file(*duplicate);
  command.stderr_stream = os::Stdio::to_file(*server_log);
  if (sync_origin) add_sync_environment(command, *sync_origin);
  auto spawned = os::spawn_process(command);
  if (!spawned) return std::unexpected(server_spawn_failed(data_dir, command.program, std::move(spawned.error())));
  return ServerChild(std::move(*spawned));
}

// A server outside the job still runs and is still stopped at exit.
void join_server_job(const fs::path& data_dir, const ServerChild& child, ServerJob* job) {
  auto joined = job ? job->assign(child) : assign_to_server_job(child);
  if (!joined) append_startup_log(data_dir, fmt::format(kLifetimeGuardUnavailable, joined.error().text()));
}

}  // namespace

std::string database_url(const fs::path& db_path) {
  std::string text = os::display_path(db_path);
  // Only where it separates folders: on POSIX a backslash is part of a name.
  if constexpr (fs::path::preferred_separator == '\\') std::ranges::replace(text, '\\', '/');
  return fmt::format(kDatabaseUrl, text);
}

StartupResult<LaunchedServer> launch_local_server(
    const fs::path& data_dir, const fs::path& prepared_data_dir, const fs::path& server_dir,
    const fs::path& node_path, const fs::path& db_path, local_startup::PortReservation reservation,
    std::uint16_t port, std::string_view auth_secret, std::string_view device_id, std::string_view startup_nonce,
    std::string_view entry_path, const std::optional<std::string>& sync_origin, std::string_view identifier) {
  return launch_local_server(data_dir, prepared_data_dir, server_dir, node_path, db_path, std::move(reservation), port,
                             auth_secret, device_id, startup_nonce, entry_path, sync_origin, identifier,
                             LaunchOptions{});
}

StartupResult<LaunchedServer> launch_local_server(
    const fs::path& data_dir, const fs::path& prepared_data_dir, const fs::path& server_dir,
    const fs::path& node_path, const fs::path& db_path, local_startup::PortReservation reservation,
    std::uint16_t port, std::string_view auth_secret, std::string_view device_id, std::string_view startup_nonce,
    std::string_view entry_path, const std::optional<std::string>& sync_origin, std::string_view identifier,
    const LaunchOptions& options) {
  const ServerSettings settings{prepared_data_dir, db_path, port, auth_secret, device_id, startup_nonce, identifier};
  os::ProcessOptions command = server_command(node_path, server_dir, settings);
  append_startup_log(data_dir, fmt::format(kStartingLocalServer, os::display_path(server_dir)));

  // From here on every failure kills and reaps the child as it goes out of scope.
  auto child = start_server(data_dir, std::move(reservation), std::move(command), sync_origin);
  if (!child) return std::unexpected(std::move(child.error()));
  append_startup_log(data_dir, fmt::format(kLocalServerSpawned, child->process().pid()));
  join_server_job(data_dir, *child, options.job);

  if (auto ready = wait_until_ready(*child, port, startup_nonce, options.readiness); !ready) {
    append_startup_log(data_dir, fmt::format(kLocalServerNotReady, ready.error().text()));
    return std::unexpected(std::move(ready.error()));
  }
  append_startup_log(data_dir, kLocalServerReady);

  auto main_url = url::parse_url(fmt::format(kMainUrl, port, entry_path));
  if (!main_url) return std::unexpected(main_url.error());
  url::Origin origin = url::url_origin(*main_url);
  if (auto alive = check_server_alive(*child); !alive) return std::unexpected(std::move(alive.error()));
  return LaunchedServer{std::move(*child), std::move(*main_url), std::move(origin)};
}

}  // namespace vemtra
