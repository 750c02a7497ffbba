// run_startup, step by step in the order of its side effects: kept update,
// sync origin, folders, data folder (on a fresh installation after a check
// that the seed can be copied), identity, port (with the one stale-server
// recovery), nonce, seed, migration, launch, main window, server state,
// update loop. A failing step hands its error to report_startup_failure.
#include "main/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "connected/sync_origin.hpp"
#include "local_startup/data_dir_preparation.hpp"
#include "local_startup/data_path_checks.hpp"
#include "local_startup/database_migration.hpp"
#include "local_startup/existing_database.hpp"
#include "local_startup/port_reservation.hpp"
#include "local_startup/saved_identity.hpp"
#include "local_startup/seed_copy.hpp"
#include "main/local_server_launch.hpp"
#include "main/main_window.hpp"
#include "main/port_recovery.hpp"
#include "main/server_process.hpp"
#include "main/startup_log.hpp"
#include "main/startup_problem.hpp"
#include "os/environment.hpp"
#include "os/executable_name.hpp"
#include "support/uuid.hpp"
#include "updater/update_manager.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
namespace ls = local_startup;

struct Folders {
  fs::path install_dir;
  fs::path roaming_data_dir;
  fs::path data_dir;
  fs::path local_data_dir;
};

// The framework's folder errors become IoErrors with the same text.
StartupResult<fs::path> resolved(framework::FrameworkResult<fs::path> folder) {
  if (!folder) return std::unexpected(IoError(IoErrorKind::Other, folder.error().text()));
  return std::move(*folder);
}

StartupResult<Folders> resolve_folders(const framework::ApplicationHandle& app) {
  Folders folders;
  auto install = resolved(app.path().resource_dir());
  if (!install) return std::unexpected(install.error());
  folders.install_dir = std::move(*install);
  auto roaming = resolved(app.path().app_data_dir());
  if (!roaming) return std::unexpected(roaming.error());
  folders.roaming_data_dir = std::move(*roaming);
  folders.data_dir = folders.roaming_data_dir / "data";
  auto local = resolved(app.path().app_local_data_dir());
  if (!local) return std::unexpected(local.error());
  folders.local_data_dir = std::move(*local);
  return folders;
}

StartupResult<std::optional<std::string>> resolve_sync_origin() {
  const auto sync_server_url = os::environment_variable("VEMTRA_SYNC_SERVER_URL");
  const auto server_url = os::environment_variable("VEMTRA_SERVER_URL");
  auto origin = connected::resolve_sync_origin(connected::compiled_sync_origin_settings, sync_server_url, server_url);
  if (!origin) return std::unexpected(IoError(IoErrorKind::Other, std::string(origin.error())));
  return std::move(*origin);
}

// The random source failing is a platform fault, not a start-up failure.
std::string make_startup_nonce() {
  auto nonce = new_uuid_v4_text();
  if (!nonce) {
    std::fprintf(stderr, "the startup nonce could not be made: %s\n", nonce.error().text().c_str());
    std::abort();
  }
  return std::move(*nonce);
}

// What the data-folder steps establish for the rest of the sequence.
struct PreparedData {
  bool fresh_install = false;
  fs::path prepared_data_dir;
  ls::SavedIdentity identity;
};

// The data folder checked (creating missing levels), the installation told
// fresh or existing, the folder prepared, the identity loaded, and on an
// existing installation the port file required. A fresh installation first
// makes sure that its seed can be copied: once anything is created in the
// data folder, a failed launch would leave saved data without a database,
// which every later launch refuses.
StartupResult<PreparedData> prepare_data(const Folders& folders, const fs::path& server_dir,
                                         const fs::path& seed_path) {
  const fs::path& data_dir = folders.data_dir;
  if (auto checked = ls::check_dir_path(data_dir, true); !checked) return std::unexpected(checked.error());
  auto existing = ls::check_existing_database(folders.roaming_data_dir, folders.local_data_dir);
  if (!existing) return std::unexpected(existing.error());
  PreparedData data;
  data.fresh_install = !*existing;
  if (data.fresh_install) {
    if (auto seed = ls::check_seed_copyable(seed_path); !seed) return std::unexpected(seed.error());
  }
  auto prepared = ls::prepare_data_dir(data_dir, server_dir, data.fresh_install);
  if (!prepared) return std::unexpected(prepared.error());
  data.prepared_data_dir = std::move(*prepared);
  auto auth_secret = ls::load_or_create_auth_secret(data_dir, data.fresh_install);
  if (!auth_secret) return std::unexpected(auth_secret.error());
  auto device_id = ls::load_or_create_device_id(data_dir, data.fresh_install);
  if (!device_id) return std::unexpected(device_id.error());
  data.identity = {std::move(*auth_secret), std::move(*device_id)};
  if (!data.fresh_install) {
    if (auto present = ls::check_port_file_present(data_dir); !present) return std::unexpected(present.error());
  }
  return data;
}

// The main window on the proven server, then the server into ServerProcess.
// On failure `server` goes out of scope with the error, which ends the
// server before the message is shown.
StartupResult<void> open_main_window(const framework::ApplicationHandle& app, LaunchedServer server) {
  if (auto window = build_main_window(app, server.main_url, server.origin); !window) {
    return std::unexpected(std::move(window.error()));
  }
  if (auto stored = store_server_child(server_process_state(app), std::move(server.child)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return {};
}

// Everything after the kept update, in the order of its side effects.
StartupResult<void> start_up(const framework::ApplicationHandle& app) {
  auto sync_origin = resolve_sync_origin();
  if (!sync_origin) return std::unexpected(sync_origin.error());
  auto folders = resolve_folders(app);
  if (!folders) return std::unexpected(folders.error());
  const fs::path& data_dir = folders->data_dir;
  const fs::path server_dir = folders->install_dir / "desktop-server";
  const fs::path node_path = folders->install_dir / "runtime" / os::executable_name("node");
  const fs::path db_path = data_dir / "vemtra.db";
  const fs::path seed_path = folders->install_dir / "desktop-seed.db";

  auto data = prepare_data(*folders, server_dir, seed_path);
  if (!data) return std::unexpected(data.error());
  auto reservation = reserve_port_with_recovery(data_dir, node_path);
  if (!reservation) return std::unexpected(reservation.error());
  auto port = reservation->local_port();
  if (!port) return std::unexpected(port.error());
  const std::string startup_nonce = make_startup_nonce();
  if (data->fresh_install) {
    if (auto copied = ls::copy_seed(seed_path, db_path); !copied) return std::unexpected(copied.error());
  }
  auto entry_path =
      run_database_migration(node_path, server_dir, db_path, seed_path, data_dir, sync_origin->has_value());
  if (!entry_path) return std::unexpected(entry_path.error());
  auto launched = launch_local_server(data_dir, data->prepared_data_dir, server_dir, node_path, db_path,
                                     std::move(*reservation), *port, data->identity.auth_secret,
                                     data->identity.device_id, startup_nonce, *entry_path, *sync_origin,
                                     app.context().identifier);
  if (!launched) return std::unexpected(std::move(launched.error()));
  if (auto opened = open_main_window(app, std::move(*launched)); !opened) return opened;
  updater::spawn_update_task(app);
  return {};
}

}  // namespace

void report_startup_failure(const framework::ApplicationHandle& app, const StartupError& error) {
  show_startup_problem(startup_message(error.text()));
  if (app.exit(EXIT_STARTUP_FAILED)) return;
  app.cleanup_before_exit();
  framework::exit_process(EXIT_STARTUP_FAILED);
}

void run_startup_steps(const framework::ApplicationHandle& app, const std::function<StartupResult<void>()>& steps) {
  std::optional<StartupError> failure;
  try {
    auto done = steps();
    // Closing the main window while it is built is quitting, not a failure:
    // the server is stopped already and the close has asked for the exit.
    if (done || done.error().window_closed()) return;
    failure.emplace(std::move(done.error()));
  } catch (...) {
    // Nothing may leave the setup hook: the framework's loop would end the
    // process without a word to the user.
    failure.emplace(escaped_failure(std::current_exception()));
  }
  report_startup_failure(app, *failure);
}

void run_startup(const framework::ApplicationHandle& app) {
  run_startup_steps(app, [&app]() -> StartupResult<void> {
    if (updater::resume_kept_update(app)) framework::exit_process(EXIT_KEPT_UPDATE_STARTED);
    return start_up(app);
  });
}

}  // namespace vemtra
