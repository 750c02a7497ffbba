// The migration run against the fake runtime, copied into a temporary test
// installation as runtime/node (runtime\node.exe): what the child is given,
// and every way its outcome can go wrong.
#include "local_startup/database_migration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "local_startup/local_entry.hpp"
#include "os/path_text.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary so that CR bytes and invalid UTF-8 reach the comparison
// unchanged; a file that cannot be opened gives nullopt.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// A throw-away installation and data folder whose runtime is the fake one.
class TestInstallation {
 public:
  // The server, data and runtime folders are made first, because copy_file needs the target's
  // parent to exist before the fake runtime is copied in as the node executable.
  TestInstallation() {
    fs::create_directories(server_dir());
    fs::create_directories(data_dir());
    fs::create_directories(node_path().parent_path());
    fs::copy_file(VEMTRA_FAKE_RUNTIME, node_path());
  }
  fs::path root() const { return root_.path(); }
  fs::path install_dir() const { return root() / "install"; }
  fs::path server_dir() const { return install_dir() / "desktop-server"; }
  fs::path node_path() const { return install_dir() / "runtime" / VEMTRA_RUNTIME_FILE_NAME; }
  fs::path seed_path() const { return install_dir() / "desktop-seed.db"; }
  fs::path data_dir() const { return root() / "data"; }
  fs::path db_path() const { return data_dir() / "vemtra.db"; }
  fs::path record_path() const { return root() / "received.txt"; }

  // The fake runtime's directives, one a line.
  void write_script(const std::vector<std::string>& directives) const {
    // Each directive takes one line, so escapes such as \n, \r, \t and \xff are written as
    // backslash text, and the fake runtime turns them into bytes; the expected logs below show the
    // decoded CR and the replacement character.
    std::ofstream out(server_dir() / "desktop-migrate.cjs", std::ios::binary);
    for (const std::string& d : directives) out << d << '\n';
  }

  IoResult<std::string> migrate(bool has_sync_origin = false) const {
    return run_database_migration(node_path(), server_dir(), db_path(), seed_path(), data_dir(), has_sync_origin);
  }

  std::optional<std::string> startup_log() const { return read_file(data_dir() / "startup.log"); }

 private:
  testing::TempFolder root_;
};

std::string log_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).append("\n");
  return text;
}

// An exit 0 run logs only the schema-verified line, whether or not an entry was found, so every
// exit 0 case below expects this log.
const std::string kVerified = log_lines({kSchemaVerifiedLogLine});

// When entry is set, the run must succeed with that path and error goes unused; log is the
// complete expected startup.log, compared byte for byte.
struct OutcomeCase {
  const char* what;
  std::vector<std::string> directives;
  std::optional<std::string> entry;  // else the error text below
  std::string error;
  std::string log;
};

// Lets gtest name a failing parameter by its what text instead of dumping the struct's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.what; }

class MigrationOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(MigrationOutcome, GivesTheEntryOrTheErrorAndLogsIt) {
  const OutcomeCase& c = GetParam();
  TestInstallation installation;
  installation.write_script(c.directives);
  const IoResult<std::string> result = installation.migrate();
  if (c.entry) {
    // The streamed message is built only when the assertion fails, so error() is read only when
    // result holds an error; the same holds for *result in the other branch.
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().text();
    EXPECT_EQ(*result, *c.entry) << c.what;
  } else {
    ASSERT_FALSE(result.has_value()) << c.what << ": " << *result;
    // Every refusal of a child that ran is IoErrorKind::Other; only a spawn failure carries the
    // system's kind.
    EXPECT_EQ(result.error().kind(), IoErrorKind::Other) << c.what;
    EXPECT_EQ(result.error().text(), c.error) << c.what;
  }
  EXPECT_EQ(installation.startup_log().value_or("<none>"), c.log) << c.what;
}

const std::string kFailed(kMigrationFailedMessage);
const std::string kUnknown(kUnknownLocalSetupState);
const std::string kConflicting(kConflictingLocalSetupState);
// One MiB is more than a pipe buffer holds on common platforms, so a child writing this much to
// one stream blocks until the parent drains it; the flood cases pass only if both streams are read
// while the child runs.
constexpr std::size_t kMoreThanAPipeHolds = 1024 * 1024;
const std::string kFloodSize = std::to_string(kMoreThanAPipeHolds);

// On exit 0 the result is the parsed entry or one of the two setup-state texts, and standard error
// is dropped. On any other exit the result is kMigrationFailedMessage, and the trimmed standard
// error lines, joined by " | ", are logged after "Local SQLite migration failed: ". For example,
// "\t first\r\nsecond\r\n\n  " trims to "first\r\nsecond", and splitting on LF gives "first\r" and
// "second".
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MigrationOutcome,
    ::testing::Values(
        OutcomeCase{"one entry line", {"out Migrating\\n", "out VEMTRA_LOCAL_ENTRY=/business/connect\\r\\n"},
                    "/business/connect", "", kVerified},
        OutcomeCase{"standard error is ignored after exit 0",
                    {"err warning: slow disk\\n", "out VEMTRA_LOCAL_ENTRY=/register?intent=business"},
                    "/register?intent=business", "", kVerified},
        OutcomeCase{"exit 0 without an entry line", {"out all done\\n"}, std::nullopt, kUnknown, kVerified},
        OutcomeCase{"exit 0 with an unlisted value", {"out VEMTRA_LOCAL_ENTRY=/admin\\n"}, std::nullopt, kUnknown,
                    kVerified},
        OutcomeCase{"exit 0 with a second entry line",
                    {"out VEMTRA_LOCAL_ENTRY=/business\\n", "out VEMTRA_LOCAL_ENTRY=/business\\n"}, std::nullopt,
                    kConflicting, kVerified},
        OutcomeCase{"exit 1: standard error lines joined, standard output ignored",
                    {"out VEMTRA_LOCAL_ENTRY=/business\\n", "err disk full\\n", "err rolled back\\n", "exit 1"},
                    std::nullopt, kFailed, log_lines({"Local SQLite migration failed: disk full | rolled back"})},
        OutcomeCase{"a CR before LF stays, white space at both ends goes",
                    {"err \\t first\\r\\nsecond\\r\\n\\n  ", "exit 2"}, std::nullopt, kFailed,
                    log_lines({"Local SQLite migration failed: first\r | second"})},
        OutcomeCase{"invalid UTF-8 on standard error becomes U+FFFD", {"err bad \\xff byte\\n", "exit 3"},
                    std::nullopt, kFailed, log_lines({"Local SQLite migration failed: bad \xEF\xBF\xBD byte"})},
        OutcomeCase{"exit code other than 0 without standard error", {"exit 255"}, std::nullopt, kFailed,
                    log_lines({"Local SQLite migration failed: "})},
        OutcomeCase{"more than a pipe holds on standard error first, then standard output",
                    {"flood-err " + kFloodSize, "flood-out " + kFloodSize, "out VEMTRA_LOCAL_ENTRY=/business\\n"},
                    "/business", "", kVerified},
        OutcomeCase{"more than a pipe holds on standard output first, then standard error",
                    {"flood-out " + kFloodSize, "flood-err " + kFloodSize,
                     "out VEMTRA_LOCAL_ENTRY=/account/business?new=1\\n"},
                    "/account/business?new=1", "", kVerified}));

// Standard output floods first, so the child blocks on both pipes. The log must start with the
// flooded standard error, which begins "migration progress: ", end with the last err line, and
// exceed a MiB, so none of it was dropped.
TEST(DatabaseMigration, FailingScriptWithMoreStandardErrorThanAPipeHoldsLogsAllOfIt) {
  TestInstallation installation;
  installation.write_script({"flood-out " + kFloodSize, "flood-err " + kFloodSize, "err last words", "exit 1"});
  const IoResult<std::string> result = installation.migrate();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), kFailed);
  const std::string log = installation.startup_log().value_or("");
  EXPECT_TRUE(log.starts_with("Local SQLite migration failed: migration progress: "));
  EXPECT_TRUE(log.ends_with(" | last words\n"));
  EXPECT_GT(log.size(), kMoreThanAPipeHolds);
}

// Without the runtime file the spawn itself fails. The error keeps the system's NotFound kind and
// an "(os error " code in its text, and no startup.log is written.
TEST(DatabaseMigration, MissingRuntimeGivesTheSystemErrorAndNoLogLine) {
  TestInstallation installation;
  installation.write_script({});
  fs::remove(installation.node_path());
  const IoResult<std::string> result = installation.migrate();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), IoErrorKind::NotFound) << result.error().text();
  EXPECT_NE(result.error().text().find("(os error "), std::string::npos) << result.error().text();
  EXPECT_EQ(installation.startup_log(), std::nullopt);
}

// One child's view as the record directive writes it: a cwd= line, one arg= line per argument in
// order, and an env= or unset= line for each requested name in the order given.
struct Received {
  std::string cwd;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value" or "NAME unset"
};

// A missing record file reads as empty, so every field stays empty and the comparisons below fail
// instead of crashing.
Received read_record(const fs::path& path) {
  Received received;
  std::istringstream lines(read_file(path).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("cwd=")) received.cwd = line.substr(4);
    if (line.starts_with("arg=")) received.arguments.push_back(line.substr(4));
    if (line.starts_with("env=")) received.environment.push_back(line.substr(4));
    if (line.starts_with("unset=")) received.environment.push_back(line.substr(6) + " unset");
  }
  return received;
}

// The variables of this test process as the child should see them.
std::vector<std::string> own_variables(const std::vector<std::string>& names) {
  std::vector<std::string> entries;
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    entries.push_back(value ? name + "=" + value : name + " unset");
  }
  return entries;
}

TEST(DatabaseMigration, ChildGetsThePathsTheFlagTheServerFolderAndThisEnvironment) {
  // This process's own variables reach the child as they are; the others are
  // what the local server gets, never the migration.
  const std::vector<std::string> names = {"PATH", "HOME", "USERPROFILE", "TEMP", "TMPDIR", "LANG",
                                          "VEMTRA_STARTUP_NONCE", "DATABASE_URL", "AUTH_SECRET",
                                          "VEMTRA_DESKTOP_MODE"};
  // PATH must be set so that at least one variable is compared by value, not only as unset.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  for (const bool has_sync_origin : {true, false}) {
    TestInstallation installation;
    // The record directive takes the record path, in the argument form the child receives,
    // followed by the names it should report.
    std::string record = "record " + os::path_to_argument(installation.record_path());
    for (const std::string& name : names) record += " " + name;
    installation.write_script({record});
    ASSERT_EQ(installation.migrate(has_sync_origin).value_or("failed"), "/business");

    const Received received = read_record(installation.record_path());
    // Comparing with fs::equivalent lets a different spelling of the same folder still pass.
    EXPECT_TRUE(fs::equivalent(os::path_from_utf8(received.cwd), installation.server_dir())) << received.cwd;
    // The child gets the database path and the seed path, then the one flag that has_sync_origin
    // selects, each in the form path_to_argument gives.
    const std::vector<std::string> expected = {
        os::path_to_argument(installation.db_path()), os::path_to_argument(installation.seed_path()),
        has_sync_origin ? "--connect-first" : "--local-onboarding"};
    EXPECT_EQ(received.arguments, expected);
    EXPECT_EQ(received.environment, own_variables(names));
  }
}

}  // namespace
}  // namespace vemtra
