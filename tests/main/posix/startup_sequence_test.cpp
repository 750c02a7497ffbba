// The real program, started on test installations with the fake runtime and
// no display: every start-up step runs for real up to the main window, which
// cannot be built without a window system, so each launch ends in the
// start-up message (on standard error) and exit code 1. What the steps leave
// in the data folder and in startup.log shows their order and rules. A build
// of the application that fails shows the same message before any step and
// ends with exit code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/loopback/loopback_listener.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Identifier under which the launches' data folder is expected, both under XDG_DATA_HOME and under
// XDG_STATE_HOME.
constexpr char kIdentifier[] = "io.corbelwick.vemtra.qa";
// Every launch that reaches the main window ends with this text, since the environment has no
// display.
constexpr char kNoWindowSystem[] = "The window system could not be opened, so no window can be shown.";
// Heading and tail that wrap every start-up message; expect_failure searches for the text between
// them.
constexpr char kMessageStart[] = "Vemtra could not start.\n\n";
constexpr char kMessageEnd[] = "\n\nKeep the app data directory and contact support if this continues.";

struct Launch {
  // Stays -1 if the spawn or the wait failed.
  int exit_code = -1;
  std::string standard_error;
  std::vector<std::string> new_log_lines;  // what this launch added to startup.log
};

// Splits on '\n' without keeping a trailing empty line: "a\nb\n" gives {"a","b"} and "a\nb" gives
// the same, while an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // When no newline remains, end is npos and substr clamps to the rest of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The data folder after a launch that got as far as its server.
const std::vector<std::string> kFirstLaunchEntries = {
    "auth-secret.txt", "device-id.txt", "media-layout-v1.txt", "media-v1/",  "media-v1/private/",
    "media-v1/public/", "server-port.txt", "server.log", "startup.log", "vemtra.db"};

// Every entry under the folder, in order, each folder's name ending in "/".
std::vector<std::string> entries_of(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Paths are relative and in generic form with a trailing "/" for folders, so they compare
    // equal to kFirstLaunchEntries on any iteration order once sorted.
    entries.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
  }
  std::ranges::sort(entries);
  return entries;
}

// A system error's text as the program shows it.
std::string system_text(int code) {
  // For example, ENOENT on Linux gives "No such file or directory (os error 2)".
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Returns what was read so far on end of file or on a read error.
std::string read_all(os::File& file) {
  std::string text;
  std::byte buffer[4096];
  for (;;) {
    auto got = file.read_some(buffer);
    if (!got || *got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer), *got);
  }
}

// Builds a test installation: the shell, the fake runtime as node, empty server and migration
// scripts, and a seed database. The data folder is left absent so the first launch creates it.
class StartupSequence : public ::testing::Test {
 protected:
  StartupSequence() {
    fs::create_directories(install() / "runtime");
    fs::create_directories(server_dir());
    fs::copy_file(VEMTRA_SHELL, install() / "vemtra");
    fs::copy_file(VEMTRA_FAKE_RUNTIME, node());
    write_file(server_dir() / "server.js", "");
    write_file(server_dir() / "desktop-migrate.cjs", "");
    // The explicit length 20 keeps the embedded NUL and "seed". Without it the string would end
    // after the 15-character SQLite header text.
    write_file(install() / "desktop-seed.db", std::string("SQLite format 3\0seed", 20));
    // A runtime folder of its own: the launches must never find the user's
    // running instance, nor another test's.
    fs::create_directories(runtime_dir());
    // Replaces all permissions with owner-only access, the private folder the single-instance
    // claim needs. ProgramEntry widens it to make the claim fail.
    fs::permissions(runtime_dir(), fs::perms::owner_all);
  }

  fs::path install() const { return root_ / "install"; }
  fs::path server_dir() const { return install() / "desktop-server"; }
  fs::path node() const { return install() / "runtime" / "node"; }
  fs::path runtime_dir() const { return root_ / "xdg-runtime"; }
  fs::path data_dir() const { return root_ / "data" / kIdentifier / "data"; }
  // Empty when the log does not exist yet, so the first launch's new lines are the whole log.
  std::string log() const { return fs::exists(data_dir() / "startup.log") ? read_file(data_dir() / "startup.log") : ""; }
  // stoul stops at the trailing newline and throws if the file does not start with a number.
  std::uint16_t saved_port() const { return std::uint16_t(std::stoul(read_file(data_dir() / "server-port.txt"))); }

  Launch launch(std::vector<os::EnvironmentChange> environment = {}) {
    // The log before the launch is kept so only its appended suffix becomes new_log_lines; this
    // relies on launches appending rather than rewriting the log.
    const std::string earlier_log = log();
    os::ProcessOptions options;
    options.program = install() / "vemtra";
    options.working_dir = root_.path();
    // Both display variables are unset so no window can open. Both server URL variables are unset
    // so only values a test passes reach the program. The XDG folders are all inside the temporary
    // root.
    options.environment = {{"XDG_DATA_HOME", os::display_path(root_ / "data")},
                           {"XDG_STATE_HOME", os::display_path(root_ / "state")},
                           {"XDG_RUNTIME_DIR", os::display_path(runtime_dir())},
                           {"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"VEMTRA_SYNC_SERVER_URL", std::nullopt},
                           {"VEMTRA_SERVER_URL", std::nullopt}};
    // Caller changes are appended after the defaults.
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.stderr_stream = os::Stdio::pipe();
    auto spawned = os::spawn_process(options);
    EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
    Launch result;
    if (!spawned) return result;
    // Standard error is drained to end of file before the wait, so the child never blocks on a
    // full pipe.
    result.standard_error = read_all(*spawned->stderr_pipe);
    result.exit_code = spawned->process.wait().value_or(-1);
    result.new_log_lines = lines_of(log().substr(earlier_log.size()));
    return result;
  }

  // The pid the launch logged for its server.
  static std::uint32_t server_pid(const Launch& launch) {
    // Whole-line match; the first matching line wins and 0 means no server was spawned.
    static const std::regex spawned("Local server spawned with PID (\\d+)");
    for (const auto& line : launch.new_log_lines) {
      std::smatch match;
      if (std::regex_match(line, match, spawned)) return std::uint32_t(std::stoul(match[1]));
    }
    return 0;
  }

  // Exit code 1 and the wrapped message somewhere in standard error; other output around it is
  // allowed.
  static void expect_failure(const Launch& launch, const std::string& text) {
    EXPECT_EQ(launch.exit_code, 1);
    EXPECT_NE(launch.standard_error.find(kMessageStart + text + kMessageEnd), std::string::npos)
        << launch.standard_error;
  }

  // A launch that got as far as the main window: the server was ready and
  // was ended before the message.
  void expect_launched(const Launch& launch, std::vector<std::string> lines_before_server = {}) {
    // The caller's lines come first, then exactly the four server lines. The pid is taken from the
    // launch's own log, so the check is on the sequence, not on a known pid.
    expect_failure(launch, kNoWindowSystem);
    std::vector<std::string> expected = std::move(lines_before_server);
    expected.push_back("Local SQLite schema verified");
    expected.push_back("Starting local server from " + os::display_path(server_dir()));
    expected.push_back("Local server spawned with PID " + std::to_string(server_pid(launch)));
    expected.push_back("Local server ready");
    EXPECT_EQ(launch.new_log_lines, expected);
    EXPECT_NE(server_pid(launch), 0u);
    // The server must already be ended when the launch exits.
    EXPECT_FALSE(os::is_process_running(server_pid(launch)));
    // Opening a listener on the saved port succeeds only if nothing still holds it.
    auto free_again = testing::LoopbackListener::open(saved_port());
    EXPECT_TRUE(free_again.has_value()) << "the saved port is still held";
  }

  testing::TempFolder root_;
};

// A first launch creates exactly kFirstLaunchEntries and copies the seed byte for byte. It creates
// nothing under the state folder.
TEST_F(StartupSequence, AFreshInstallationIsSeededAndItsServerProvedReady) {
  const Launch fresh = launch();
  expect_launched(fresh);
  EXPECT_EQ(entries_of(data_dir()), kFirstLaunchEntries);
  EXPECT_EQ(read_file(data_dir() / "vemtra.db"), read_file(install() / "desktop-seed.db"));
  EXPECT_FALSE(fs::exists(root_ / "state" / kIdentifier));
}

TEST_F(StartupSequence, ASeedThatCannotBeCopiedSavesNothingAndOnceRepairedTheNextLaunchStartsAfresh) {
  const std::string seed = read_file(install() / "desktop-seed.db");
  struct Damage {
    const char* what;
    std::function<void()> apply;
    std::string text;
  };
  // An empty seed has its own message; a missing seed or a folder in its place shows the system's
  // ENOENT or EISDIR text.
  const Damage cases[] = {
      {"empty", [&] { write_file(install() / "desktop-seed.db", ""); }, "The packaged database seed is empty."},
      {"missing", [&] { fs::remove(install() / "desktop-seed.db"); }, system_text(ENOENT)},
      {"a folder",
       [&] {
         fs::remove(install() / "desktop-seed.db");
         fs::create_directory(install() / "desktop-seed.db");
       },
       system_text(EISDIR)},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh installation with no data folder.
    fs::remove_all(root_ / "data");
    c.apply();
    // Refused every time, and the data folder stays as the path check made it:
    // empty, which counts as nothing saved.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Launch refused = launch();
      expect_failure(refused, c.text);
      EXPECT_TRUE(refused.new_log_lines.empty());
      EXPECT_EQ(testing::tree_snapshot(root_ / "data"),
                std::string(kIdentifier) + " dir\n" + os::display_path(fs::path(kIdentifier) / "data") + " dir\n");
      EXPECT_FALSE(fs::exists(root_ / "state" / kIdentifier));
    }
    // remove_all because in the folder case the seed is a directory that write_file could not
    // replace.
    fs::remove_all(install() / "desktop-seed.db");
    write_file(install() / "desktop-seed.db", seed);
    // Once repaired, the next launch runs in full: the database equals the seed and the identity
    // file is created.
    expect_launched(launch());
    EXPECT_EQ(read_file(data_dir() / "vemtra.db"), seed);
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "auth-secret.txt"));
  }
}

TEST_F(StartupSequence, ATornOrMissingIdentityFileStopsTheStartBeforeAnythingIsTouched) {
  expect_launched(launch());
  const std::string secret = read_file(data_dir() / "auth-secret.txt");
  const std::string device = read_file(data_dir() / "device-id.txt");
  struct Case {
    std::string file;
    std::optional<std::string> content;  // none: the file is gone
  };
  // The secret is overwritten with as many NULs, then given a trailing escape byte, then given
  // 4097 leading spaces; device-id.txt is removed.
  const Case cases[] = {
      {"auth-secret.txt", std::string(secret.size(), '\0')},
      {"auth-secret.txt", secret + "\x1b"},
      {"auth-secret.txt", std::string(4097, ' ') + secret},
      {"device-id.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    // The label shows the file and the first 60 characters of the damaged content, or "(gone)".
    SCOPED_TRACE(c.file + " " + ::testing::PrintToString(c.content.value_or("(gone)").substr(0, 60)));
    // Both identity files are restored each iteration so each case damages only one file.
    write_file(data_dir() / "auth-secret.txt", secret);
    write_file(data_dir() / "device-id.txt", device);
    if (c.content) {
      write_file(data_dir() / c.file, *c.content);
    } else {
      fs::remove(data_dir() / c.file);
    }
    // The launch must leave the data folder exactly as it was and add no log lines.
    const std::string before = testing::tree_snapshot(data_dir());
    const Launch torn = launch();
    expect_failure(torn, "Vemtra could not read its saved " + c.file +
                             ". Preserve this file and the app data directory; contact support instead of "
                             "resetting the identity.\n\nData folder: " + os::display_path(data_dir()));
    EXPECT_TRUE(torn.new_log_lines.empty());
    EXPECT_EQ(testing::tree_snapshot(data_dir()), before);
  }
}

TEST_F(StartupSequence, AnInstallationWhoseDatabaseIsGoneIsRefusedEveryTimeUntouched) {
  // As a launch leaves it that ended after the identity was made but before the seed was copied.
  expect_launched(launch());
  // A data folder with identity files but no database must be refused, not reseeded.
  fs::remove(data_dir() / "vemtra.db");
  // The snapshot covers the whole data root, so the check also catches anything created beside the
  // data folder.
  const std::string before = testing::tree_snapshot(root_ / "data");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Launch refused = launch();
    expect_failure(refused,
                   "Vemtra found saved installation or WebView data, or could not verify it, but its main database "
                   "is missing. Setup cannot safely resume automatically. Preserve the WebView profile as well; do "
                   "not delete files to make setup start. Preserve vemtra.db, its sidecar files and the app data "
                   "directory. Restore this installation only from a verified backup or contact support; do not "
                   "reset its data.\n\nData folder: " + os::display_path(data_dir()));
    EXPECT_TRUE(refused.new_log_lines.empty());
    EXPECT_EQ(testing::tree_snapshot(root_ / "data"), before);
  }
}

TEST_F(StartupSequence, AnExistingInstallationKeepsItsSavedData) {
  expect_launched(launch());
  const std::string identity = read_file(data_dir() / "auth-secret.txt") + read_file(data_dir() / "device-id.txt");
  const std::string port = read_file(data_dir() / "server-port.txt");
  // A database that differs from the seed shows whether the second launch reseeds.
  write_file(data_dir() / "vemtra.db", "SQLite format 3 changed by the server");
  expect_launched(launch());
  EXPECT_EQ(entries_of(data_dir()), kFirstLaunchEntries);
  EXPECT_EQ(read_file(data_dir() / "auth-secret.txt") + read_file(data_dir() / "device-id.txt"), identity);
  EXPECT_EQ(read_file(data_dir() / "server-port.txt"), port);
  EXPECT_EQ(read_file(data_dir() / "vemtra.db"), "SQLite format 3 changed by the server");
}

TEST_F(StartupSequence, TheEnvironmentCannotOverrideTheCompiledInSyncOrigin) {
  write_file(server_dir() / "desktop-migrate.cjs",
             "record " + os::display_path(root_ / "migration.txt") + "\nout VEMTRA_LOCAL_ENTRY=/business\\n\n");
  // Both server URL variables are set to other values; the migration must still receive
  // --connect-first, which the fake runtime records in migration.txt.
  expect_launched(launch({{"VEMTRA_SYNC_SERVER_URL", "not a url"}, {"VEMTRA_SERVER_URL", "http://elsewhere.example"}}));
  EXPECT_NE(read_file(root_ / "migration.txt").find("arg=--connect-first"), std::string::npos);
}

TEST_F(StartupSequence, AnExistingInstallationWithoutItsPortFileStopsBeforeAnyPortIsBound) {
  expect_launched(launch());
  // Without its port file an existing installation must be refused before any port is bound, with
  // no log line and no change to the data folder.
  fs::remove(data_dir() / "server-port.txt");
  const std::string before = testing::tree_snapshot(data_dir());
  const Launch missing = launch();
  expect_failure(missing,
                 "Vemtra could not read this installation's saved server-port.txt. Preserve vemtra.db, its sidecar "
                 "files and the app data directory. Restore this installation only from a verified backup or "
                 "contact support; do not reset its data.\n\nData folder: " +
                     os::display_path(data_dir()));
  EXPECT_TRUE(missing.new_log_lines.empty());
  EXPECT_EQ(testing::tree_snapshot(data_dir()), before);
}

TEST_F(StartupSequence, AStaleServerOfThisInstallationIsStoppedOnceAndTheStartGoesOn) {
  expect_launched(launch());
  os::ProcessOptions stale;
  stale.program = node();
  stale.arguments = {"server.js"};
  stale.working_dir = server_dir();
  // Runs the fake runtime as a server on the saved port with nonce "stale", standing in for a
  // server left by an earlier session.
  stale.environment = {{"PORT", std::to_string(saved_port())}, {"VEMTRA_STARTUP_NONCE", "stale"}};
  stale.stdout_stream = os::Stdio::pipe();
  auto server = os::spawn_process(stale);
  ASSERT_TRUE(server.has_value()) << server.error().text();
  char listening[64];
  // At least one byte on standard output is taken as the server listening; a failed read counts as
  // zero and fails the assertion.
  ASSERT_TRUE(server->stdout_pipe->read_some(std::as_writable_bytes(std::span(listening))).value_or(0) > 0);
  // The launch stops the stale server, logs that once before the usual lines and then starts
  // normally.
  expect_launched(launch(), {"Stopped a local server left behind by an earlier session"});
  // The wait result expected for a process ended by signal 9 (SIGKILL), in the 128-plus-signal
  // form.
  EXPECT_EQ(server->process.wait().value_or(0), 128 + 9);
}

TEST_F(StartupSequence, ASavedPortHeldByAnotherProgramIsNeitherTouchedNorReplaced) {
  expect_launched(launch());
  // The listener holds the saved port for the rest of the test.
  auto foreign = testing::LoopbackListener::open(saved_port());
  ASSERT_TRUE(foreign.has_value()) << foreign.error().text();
  const Launch held = launch();
  expect_failure(held, "Vemtra cannot use its saved local address (127.0.0.1:" + std::to_string(saved_port()) +
                           ") because another program is using it. Restart the computer and open Vemtra again. If "
                           "it still does not open, contact support. The saved address and records have not been "
                           "changed.\n\nData folder: " + os::display_path(data_dir()));
  ASSERT_EQ(held.new_log_lines.size(), 1u);
  // rfind with position 0 tests whether the line starts with that prefix.
  EXPECT_EQ(held.new_log_lines[0].rfind("Saved local address unavailable: Vemtra cannot use", 0), 0u);
}

TEST_F(StartupSequence, AServerThatDoesNotProveItselfIsEndedBeforeTheMessage) {
  // In this mode the fake runtime's server does not prove itself, so readiness fails after the
  // spawn.
  const Launch wrong = launch({{"FAKE_RUNTIME_SERVER_MODE", "wrong-nonce"}});
  EXPECT_EQ(wrong.exit_code, 1);
  // The four lines are: schema verified, starting, spawned, then not ready.
  ASSERT_EQ(wrong.new_log_lines.size(), 4u);
  EXPECT_EQ(wrong.new_log_lines[3].rfind("Local server did not become ready: ", 0), 0u);
  // The reason after the prefix must be exactly the text the message shows.
  const std::string reason = wrong.new_log_lines[3].substr(std::string("Local server did not become ready: ").size());
  expect_failure(wrong, reason);
  EXPECT_FALSE(os::is_process_running(server_pid(wrong)));
  // The port is free again once the server has been ended.
  EXPECT_TRUE(testing::LoopbackListener::open(saved_port()).has_value());
}

TEST_F(StartupSequence, AFailedMigrationEndsTheStartBeforeAnyServer) {
  // The fake migration writes an error and exits with 3; the start ends with one log line and no
  // server.
  write_file(server_dir() / "desktop-migrate.cjs", "err schema is newer\nexit 3\n");
  const Launch failed = launch();
  expect_failure(failed, "Vemtra could not safely upgrade its local database.");
  ASSERT_EQ(failed.new_log_lines.size(), 1u);
  EXPECT_EQ(failed.new_log_lines[0].rfind("Local SQLite migration failed: ", 0), 0u);
}

using ProgramEntry = StartupSequence;

TEST_F(ProgramEntry, ABuildThatFailsShowsTheProblemAndEndsWithZeroBeforeAnyFolderIsMade) {
  // A runtime folder that others can read: the single-instance claim refuses it.
  fs::permissions(runtime_dir(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec, fs::perm_options::add);
  const Launch refused = launch();
  // A failed build ends with 0, unlike step failures, which end with 1.
  EXPECT_EQ(refused.exit_code, 0);
  EXPECT_NE(refused.standard_error.find(kMessageStart + std::string("The single-instance check failed: The runtime "
                                                                    "folder ") +
                                        os::display_path(runtime_dir()) +
                                        " is not private to this user (it must be owned by the user, with no access "
                                        "for others)." + kMessageEnd),
            std::string::npos)
      << refused.standard_error;
  // Nothing is created under the data or state roots when the build fails.
  EXPECT_FALSE(fs::exists(root_ / "data"));
  EXPECT_FALSE(fs::exists(root_ / "state"));
}

}  // namespace
}  // namespace vemtra
