// The migration run of every launch: desktop-migrate.cjs brings the local
// database up to date and names the page the main window opens first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra {

inline constexpr std::string_view kMigrationScript = "desktop-migrate.cjs";
inline constexpr std::string_view kConnectFirstFlag = "--connect-first";
inline constexpr std::string_view kLocalOnboardingFlag = "--local-onboarding";

inline constexpr std::string_view kSchemaVerifiedLogLine = "Local SQLite schema verified";
inline constexpr std::string_view kMigrationFailedLogLine = "Local SQLite migration failed: {}";
inline constexpr std::string_view kMigrationFailedMessage =
    "Vemtra could not safely upgrade its local database.";

// Runs `node_path desktop-migrate.cjs db_path seed_path flag` in server_dir
// with this process's environment unchanged and waits for it, without a time
// limit. Returns one of kLocalEntryPaths. A child that cannot be started or
// read gives the system's error unchanged and no log line; otherwise the
// outcome is logged to startup.log in data_dir and a failure is kind Other.
IoResult<std::string> run_database_migration(const std::filesystem::path& node_path,
                                             const std::filesystem::path& server_dir,
                                             const std::filesystem::path& db_path,
                                             const std::filesystem::path& seed_path,
                                             const std::filesystem::path& data_dir, bool has_sync_origin);

}  // namespace vemtra
