// Starts the migration script, collects its outcome and turns it into the
// entry path or the start-up error, with the matching startup.log line.
#include "local_startup/database_migration.hpp"

#include <fmt/format.h>

#include "local_startup/child_output.hpp"
#include "local_startup/local_entry.hpp"
#include "main/startup_log.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "support/text.hpp"

namespace vemtra {
namespace {

// The last argument depends only on `has_sync_origin`: true passes kConnectFirstFlag and false
// passes kLocalOnboardingFlag. The two paths go through path_to_argument. The script name is
// passed as written, so it is resolved against `working_dir`.
os::ProcessOptions migration_command(const std::filesystem::path& node_path,
                                     const std::filesystem::path& server_dir,
                                     const std::filesystem::path& db_path,
                                     const std::filesystem::path& seed_path, bool has_sync_origin) {
  os::ProcessOptions options;
  options.program = node_path;
  options.arguments = {
      std::string(kMigrationScript),
      os::path_to_argument(db_path),
      os::path_to_argument(seed_path),
      std::string(has_sync_origin ? kConnectFirstFlag : kLocalOnboardingFlag),
  };
  options.working_dir = server_dir;
  // Standard input is the null device, so any read by the script gets end of input at once. Both
  // output streams are pipes, so collect_child_output can return the entry line and the error
  // text.
  options.stdin_stream = os::Stdio::null_device();
  options.stdout_stream = os::Stdio::pipe();
  options.stderr_stream = os::Stdio::pipe();
  options.no_window = true;
  return options;
}

// One log line from the script's standard error: its lines joined by " | ".
std::string logged_error_text(std::string_view standard_error) {
  // Only LF is replaced after trimming, so the lines "a" and "b" are logged as "a | b". A CR
  // before an LF stays in the text.
  const std::string decoded = decode_utf8_lossy(standard_error);
  const std::string_view trimmed = trim_white_space(decoded);
  std::string joined;
  joined.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c == '\n') {
      joined += " | ";
    } else {
      joined += c;
    }
  }
  return joined;
}

IoResult<std::string> entry_from(const ChildOutcome& outcome, const std::filesystem::path& data_dir) {
  // On a non-zero exit code, only standard error is logged and standard output is not parsed. The
  // caller gets the fixed message, never the script's text.
  if (outcome.exit_code != 0) {
    append_startup_log(data_dir, fmt::format(fmt::runtime(kMigrationFailedLogLine),
                                             logged_error_text(outcome.standard_error)));
    return io_error(IoErrorKind::Other, std::string(kMigrationFailedMessage));
  }
  // The "schema verified" line is written before the entry is parsed. An unknown or conflicting
  // entry line therefore still leaves that line in startup.log, followed by no failure line.
  append_startup_log(data_dir, kSchemaVerifiedLogLine);
  const auto entry = parse_local_entry(decode_utf8_lossy(outcome.standard_output));
  if (!entry) return io_error(IoErrorKind::Other, std::string(entry.error()));
  return std::string(*entry);
}

}  // namespace

IoResult<std::string> run_database_migration(const std::filesystem::path& node_path,
                                             const std::filesystem::path& server_dir,
                                             const std::filesystem::path& db_path,
                                             const std::filesystem::path& seed_path,
                                             const std::filesystem::path& data_dir, bool has_sync_origin) {
  IoResult<os::SpawnedProcess> child =
      os::spawn_process(migration_command(node_path, server_dir, db_path, seed_path, has_sync_origin));
  // Spawn and read failures return before entry_from, so they write nothing to startup.log.
  if (!child) return std::unexpected(child.error());
  const IoResult<ChildOutcome> outcome = collect_child_output(*child);
  if (!outcome) return std::unexpected(outcome.error());
  return entry_from(*outcome, data_dir);
}

}  // namespace vemtra
