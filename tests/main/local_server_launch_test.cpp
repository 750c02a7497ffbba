// The local server launch with the fake runtime as the installation's
// runtime: what the server is given, the log lines, and every way the launch
// can fail, each leaving the port free and no server behind.
#include "main/local_server_launch.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/loopback/loopback_listener.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "local_startup/expected_texts.hpp"
#include "os/path_text.hpp"
#include "os/process_info.hpp"
#include "os/process_status.hpp"
#include "os/testing/unreadable_file.hpp"
#include "os/tcp_listener.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
// A name that is not valid Unicode: an unpaired surrogate, which the fake
// runtime prints as this escape.
const fs::path kNotUnicode(std::wstring(L"bad-\xD800-name"));
constexpr std::string_view kNotUnicodeAsPrinted = "bad-\\uD800-name";
#else
constexpr bool kNamesIgnoreCase = false;
// A name that is not valid Unicode: a byte that is no UTF-8, printed as is.
const fs::path kNotUnicode(std::string("bad-\xFF-name"));
constexpr std::string_view kNotUnicodeAsPrinted = "bad-\xFF-name";
#endif

constexpr std::string_view kNonce = "0b7e4d2a-5c3f-4a1e-8d9b-6f2c7a1e3d5b";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kStoppedText = local_startup::expected::kReadinessStopped;
constexpr std::string_view kUnverifiedText = local_startup::expected::kReadinessUnverified;
constexpr std::string_view kTimeLimitText = local_startup::expected::kReadinessTimeLimit;
constexpr std::string_view kSpawnFailedPrefix = "Could not start the local Vemtra server: ";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string with_slashes(std::string text) {
  if constexpr (fs::path::preferred_separator == '\\') std::ranges::replace(text, '\\', '/');
  return text;
}

// The inputs of one launch, defaults filled in by the installation.
struct LaunchInputs {
  std::optional<fs::path> prepared_data_dir;
  std::optional<fs::path> db_path;
  std::string auth_secret = "c2VjcmV0LW9mLXRoaXMtaW5zdGFsbGF0aW9u";
  std::string device_id = "5f0c9b7e-2d4a-4e8b-9c1d-3a6f8e2b7d40";
  std::string entry_path = "/business";
  std::optional<std::string> sync_origin;
  LaunchOptions options{ReadinessLimits{20s}, nullptr};
  // Where the readiness request goes, when not to the reserved port.
  std::optional<std::uint16_t> probe_port;
};

constexpr std::string_view kIdentifier = "com.vemtra.desktop.test";

// A throw-away installation whose runtime is the fake one, a data folder,
// and a port reserved the way the start-up reserves it.
class TestInstallation {
 public:
  TestInstallation() {
    fs::create_directories(server_dir());
    fs::create_directories(data_dir());
    fs::create_directories(node_path().parent_path());
    fs::copy_file(os::path_from_utf8(VEMTRA_FAKE_RUNTIME), node_path());
  }
  fs::path server_dir() const { return root_ / "install" / "desktop-server"; }
  fs::path node_path() const { return root_ / "install" / "runtime" / VEMTRA_RUNTIME_FILE_NAME; }
  fs::path data_dir() const { return root_ / "data"; }
  fs::path db_path() const { return data_dir() / "vemtra.db"; }
  std::string startup_log() const { return testing::read_file(data_dir() / "startup.log"); }
  std::string server_log() const { return testing::read_file(data_dir() / kServerLogName); }
  std::uint16_t port() const { return port_; }

  StartupResult<LaunchedServer> launch(const LaunchInputs& in = {}) {
    auto reservation = os::listen_on_loopback(0);
    EXPECT_TRUE(reservation.has_value());
    port_ = reservation->local_port().value_or(0);
    return launch_local_server(data_dir(), in.prepared_data_dir.value_or(data_dir()), server_dir(), node_path(),
                               in.db_path.value_or(db_path()), std::move(*reservation), in.probe_port.value_or(port_),
                               in.auth_secret, in.device_id, kNonce, in.entry_path, in.sync_origin, kIdentifier,
                               in.options);
  }

  std::string starting_line() const { return fmt::format(kStartingLocalServer, os::display_path(server_dir())); }

  // The server's pid as its startup.log line gives it, or 0.
  std::uint32_t logged_pid() const {
    const std::string prefix = "Local server spawned with PID ";
    for (const std::string& line : lines_of(startup_log())) {
      if (line.starts_with(prefix)) return static_cast<std::uint32_t>(std::stoul(line.substr(prefix.size())));
    }
    return 0;
  }

  // What the fake runtime printed of its environment, as NAME=value lines.
  std::vector<std::string> server_environment() const { return lines_of(server_log()); }

 private:
  testing::TempFolder root_;
  std::uint16_t port_ = 0;
};

bool port_is_free(std::uint16_t port) { return os::listen_on_loopback(port).has_value(); }

const IoError& io_cause(const StartupError& error) { return std::get<IoError>(error.cause()); }

TEST(LaunchLocalServer, StartsTheServerAndGivesItsAddressAndOrigin) {
  TestInstallation installation;
  auto launched = installation.launch();
  ASSERT_TRUE(launched.has_value()) << launched.error().text();
  const std::string port = std::to_string(installation.port());
  EXPECT_EQ(url::serialize_url(launched->main_url), "http://127.0.0.1:" + port + "/business");
  EXPECT_EQ(url::serialize_origin(launched->origin), "http://127.0.0.1:" + port);

  const auto pid = static_cast<std::uint32_t>(launched->child.process().pid());
  EXPECT_EQ(installation.logged_pid(), pid);
  EXPECT_EQ(lines_of(installation.startup_log()),
            (std::vector<std::string>{installation.starting_line(), "Local server spawned with PID " +
                                                                        std::to_string(pid),
                                      kLocalServerReady}));
  EXPECT_TRUE(os::is_process_running(pid));
  { const LaunchedServer dropped = std::move(*launched); }
  EXPECT_FALSE(os::is_process_running(pid));
}

TEST(LaunchLocalServer, AJobThatCannotBeMadeIsOnlyLogged) {
  TestInstallation installation;
  ServerJob unavailable([] { return std::optional<os::Job>(); });
  LaunchInputs inputs;
  inputs.options.job = &unavailable;
  auto launched = installation.launch(inputs);
  ASSERT_TRUE(launched.has_value()) << launched.error().text();
  const std::vector<std::string> log = lines_of(installation.startup_log());
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "Local server lifetime guard unavailable: Could not create the local server job");
  EXPECT_EQ(log[3], kLocalServerReady);
}

// A failure after the spawn: the error as the failing step gave it, the log
// lines up to it, and neither the server nor the port left behind.
struct LateFailureCase {
  const char* what;
  const char* server_mode;
  std::string entry_path;
  std::chrono::milliseconds budget;
  std::optional<IoErrorKind> kind;  // none: the URL parser's error
  std::string_view text;
  std::optional<std::string> last_log_line;  // none: "Local server ready"
};

void PrintTo(const LateFailureCase& c, std::ostream* out) { *out << c.what; }

class LaunchFailureAfterSpawn : public ::testing::TestWithParam<LateFailureCase> {};

TEST_P(LaunchFailureAfterSpawn, KillsTheServerAndReportsTheStepsError) {
  const LateFailureCase& c = GetParam();
  TestInstallation installation;
  testing::ScopedEnvironmentVariable mode("FAKE_RUNTIME_SERVER_MODE", c.server_mode);
  LaunchInputs inputs;
  inputs.entry_path = c.entry_path;
  inputs.options.readiness.time_limit = c.budget;
  auto launched = installation.launch(inputs);
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error().text(), c.text);
  if (c.kind) {
    EXPECT_EQ(io_cause(launched.error()).kind(), *c.kind);
  } else {
    EXPECT_TRUE(std::holds_alternative<url::UrlError>(launched.error().cause()));
  }
  const std::vector<std::string> log = lines_of(installation.startup_log());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], installation.starting_line());
  EXPECT_EQ(log[2], c.last_log_line.value_or(kLocalServerReady));
  const std::uint32_t pid = installation.logged_pid();
  ASSERT_NE(pid, 0u);
  EXPECT_FALSE(os::is_process_running(pid));
  EXPECT_TRUE(port_is_free(installation.port()));
}

std::string not_ready(std::string_view text) { return fmt::format(kLocalServerNotReady, text); }

INSTANTIATE_TEST_SUITE_P(
    Steps, LaunchFailureAfterSpawn,
    ::testing::Values(
        LateFailureCase{"exit before listening", "exit-at-once", "/business", 20s, IoErrorKind::Other,
                        kStoppedText, not_ready(kStoppedText)},
        LateFailureCase{"an answer without the nonce", "wrong-nonce", "/business", 20s, IoErrorKind::InvalidData,
                        kUnverifiedText, not_ready(kUnverifiedText)},
        LateFailureCase{"no answer within the budget", "silent", "/business", 1500ms, IoErrorKind::Other,
                        kTimeLimitText, not_ready(kTimeLimitText)},
        // The entry path lands in the port: "http://127.0.0.1:PORTx".
        LateFailureCase{"an address that does not parse", "ready", "x", 20s, std::nullopt, "invalid port number",
                        std::nullopt}));

// The answer comes from a listener of the test, which ends the server before
// it answers, so the probe's exit check after the good answer must see it gone.
TEST(LaunchLocalServer, AServerThatEndsRightAfterAGoodAnswerIsNotReady) {
  TestInstallation installation;
  testing::ScopedEnvironmentVariable mode("FAKE_RUNTIME_SERVER_MODE", "no-listen");
  auto answering = testing::LoopbackListener::open(0);
  ASSERT_TRUE(answering.has_value());
  std::thread answer([&] {
    auto connection = answering->accept_within(20s);
    if (!connection) return;
    std::string request(512, '\0');
    (void)connection->read_some(std::as_writable_bytes(std::span(request)));
    if (auto server = os::open_process(installation.logged_pid(), os::ProcessAccess::QueryWaitTerminate)) {
      (void)server->kill();
      os::wait_for_exit(*server, 20s);
    }
    (void)connection->write_all("HTTP/1.1 204 No Content\r\nx-vemtra-instance: " + std::string(kNonce) + "\r\n\r\n");
  });
  LaunchInputs inputs;
  inputs.probe_port = answering->port();
  auto launched = installation.launch(inputs);
  answer.join();
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(io_cause(launched.error()).kind(), IoErrorKind::Other);
  EXPECT_EQ(launched.error().text(), kStoppedText);
  const std::vector<std::string> log = lines_of(installation.startup_log());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], not_ready(kStoppedText));
  EXPECT_FALSE(os::is_process_running(installation.logged_pid()));
}

TEST(LaunchLocalServer, AMissingRuntimeFailsThroughTheSpawnMessage) {
  TestInstallation installation;
  fs::remove(installation.node_path());
  auto launched = installation.launch();
  ASSERT_FALSE(launched.has_value());
  const IoError& error = io_cause(launched.error());
  EXPECT_EQ(error.kind(), IoErrorKind::Other);
  ASSERT_TRUE(error.text().starts_with(kSpawnFailedPrefix)) << error.text();
  const std::string cause = error.text().substr(kSpawnFailedPrefix.size());
  EXPECT_EQ(lines_of(installation.startup_log()),
            (std::vector<std::string>{installation.starting_line(),
                                      "Server spawn failed for " + os::display_path(installation.node_path()) +
                                          ": " + cause}));
  ASSERT_TRUE(fs::is_regular_file(installation.data_dir() / kServerLogName));
  EXPECT_EQ(installation.server_log(), "");
  EXPECT_TRUE(port_is_free(installation.port()));
}

// A value the environment block cannot hold is caught before the system is asked.
TEST(LaunchLocalServer, AnEnvironmentValueWithANulFailsThroughTheSpawnMessage) {
  TestInstallation installation;
  LaunchInputs inputs;
  inputs.auth_secret = std::string("secret\0tail", 11);
  auto launched = installation.launch(inputs);
  ASSERT_FALSE(launched.has_value());
  const std::string cause = "An environment variable name or value is not valid: AUTH_SECRET";
  EXPECT_EQ(launched.error().text(), std::string(kSpawnFailedPrefix) + cause);
  EXPECT_EQ(lines_of(installation.startup_log()),
            (std::vector<std::string>{installation.starting_line(), "Server spawn failed for " +
                                                                        os::display_path(installation.node_path()) +
                                                                        ": " + cause}));
  EXPECT_TRUE(port_is_free(installation.port()));
}

TEST(LaunchLocalServer, AServerLogThatCannotBeOpenedFailsBeforeTheSpawn) {
  TestInstallation installation;
  fs::create_directory(installation.data_dir() / kServerLogName);
  auto launched = installation.launch();
  ASSERT_FALSE(launched.has_value());
  const IoError& error = io_cause(launched.error());
  EXPECT_NE(error.os_code(), 0) << error.text();  // the system's own error, unchanged
  EXPECT_EQ(lines_of(installation.startup_log()), std::vector<std::string>{installation.starting_line()});
  EXPECT_TRUE(fs::is_directory(installation.data_dir() / kServerLogName));
  EXPECT_TRUE(port_is_free(installation.port()));
}

// Refused the way each system refuses a writer: on Windows a sharing
// violation while another handle holds the file, on POSIX its permissions.
TEST(LaunchLocalServer, AServerLogHeldByAnotherProgramIsLeftAsItWas) {
  TestInstallation installation;
  const fs::path server_log = installation.data_dir() / kServerLogName;
  testing::write_file(server_log, "held elsewhere\n");
  auto refused = os::testing::run_while_unreadable(server_log, [&] {
    auto launched = installation.launch();
    return !launched.has_value() && io_cause(launched.error()).os_code() != 0;
  });
  ASSERT_TRUE(refused.has_value()) << refused.error().text();
  EXPECT_TRUE(*refused);
  EXPECT_EQ(installation.server_log(), "held elsewhere\n");
}

TEST(LaunchLocalServer, EmptiesAnEarlierServerLogEvenWhenTheLaunchFails) {
  TestInstallation installation;
  testing::write_file(installation.data_dir() / kServerLogName, "output of an earlier launch\n");
  fs::remove(installation.node_path());
  ASSERT_FALSE(installation.launch().has_value());
  EXPECT_EQ(installation.server_log(), "");
}

TEST(LaunchLocalServer, TheServerLogHoldsOnlyThisLaunchsOutput) {
  TestInstallation installation;
  testing::write_file(installation.data_dir() / kServerLogName, std::string(4096, 'x') + "\n");
  auto launched = installation.launch();
  ASSERT_TRUE(launched.has_value()) << launched.error().text();
  EXPECT_EQ(lines_of(installation.server_log()),
            std::vector<std::string>{"fake server listening on 127.0.0.1:" + std::to_string(installation.port())});
}

// The lines whose names are among `names`, compared without regard to case
// so that a variable of another letter case shows up too.
std::multiset<std::string> variables_named(const std::vector<std::string>& environment,
                                           const std::set<std::string>& names) {
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  std::multiset<std::string> found;
  for (const std::string& entry : environment) {
    const std::string name = upper(entry.substr(0, entry.find('=', 1)));
    if (names.contains(name)) found.insert(entry);
  }
  return found;
}

const std::set<std::string> kWatchedNames = {
    "HOSTNAME", "PORT", "DATABASE_URL", "AUTH_SECRET", "VEMTRA_DESKTOP_MODE", "STORAGE_DRIVER",
    "VEMTRA_DESKTOP_DATA_DIR", "VEMTRA_DESKTOP_APP_ID", "VEMTRA_DEVICE_ID", "VEMTRA_STARTUP_NONCE",
    "VEMTRA_SERVER_URL", "VEMTRA_SYNC_SERVER_URL", "VEMTRA_DESKTOP_SYNC_PREVIEW", "VEMTRA_DESKTOP_REPLICATION",
    "VEMTRA_TEST_INHERITED"};

class ServerEnvironment : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(ServerEnvironment, IsTheShellsOwnWithTheLaunchsChanges) {
  const std::optional<std::string>& sync_origin = GetParam();
  TestInstallation installation;
  testing::ScopedEnvironmentVariable print("FAKE_RUNTIME_PRINT_ENV", "1");
  testing::ScopedEnvironmentVariable inherited("VEMTRA_TEST_INHERITED", "kept");
  testing::ScopedEnvironmentVariable server_url("VEMTRA_SERVER_URL", "https://shell.example");
  testing::ScopedEnvironmentVariable sync_url("VEMTRA_SYNC_SERVER_URL", "https://shell-sync.example");
  testing::ScopedEnvironmentVariable other_case_port("Port", "1");
  LaunchInputs inputs;
  inputs.sync_origin = sync_origin;
  auto launched = installation.launch(inputs);
  ASSERT_TRUE(launched.has_value()) << launched.error().text();

  std::multiset<std::string> expected = {
      "HOSTNAME=127.0.0.1",
      "PORT=" + std::to_string(installation.port()),
      "DATABASE_URL=file:" + with_slashes(os::display_path(installation.db_path())),
      "AUTH_SECRET=" + inputs.auth_secret,
      "VEMTRA_DESKTOP_MODE=true",
      "STORAGE_DRIVER=local",
      "VEMTRA_DESKTOP_DATA_DIR=" + os::display_path(installation.data_dir()),
      "VEMTRA_DESKTOP_APP_ID=" + std::string(kIdentifier),
      "VEMTRA_DEVICE_ID=" + inputs.device_id,
      "VEMTRA_STARTUP_NONCE=" + std::string(kNonce),
      "VEMTRA_TEST_INHERITED=kept",
  };
  if (sync_origin) {
    expected.insert("VEMTRA_SYNC_SERVER_URL=" + *sync_origin);
    expected.insert("VEMTRA_DESKTOP_SYNC_PREVIEW=true");
    expected.insert("VEMTRA_DESKTOP_REPLICATION=true");
  }
  // Only where names ignore case is the shell's "Port" the server's PORT.
  if (!kNamesIgnoreCase) expected.insert("Port=1");
  EXPECT_EQ(variables_named(installation.server_environment(), kWatchedNames), expected);
}

INSTANTIATE_TEST_SUITE_P(SyncOrigin, ServerEnvironment,
                         ::testing::Values(std::optional<std::string>("https://sync.vemtra.example"),
                                           std::optional<std::string>()),
                         [](const ::testing::TestParamInfo<std::optional<std::string>>& param) {
                           return std::string(param.param ? "with" : "without");
                         });

TEST(ServerEnvironment, ADatabasePathThatIsNotUnicodeShowsTheReplacementCharacterInItsUrlOnly) {
  TestInstallation installation;
  testing::ScopedEnvironmentVariable print("FAKE_RUNTIME_PRINT_ENV", "1");
  LaunchInputs inputs;
  inputs.prepared_data_dir = installation.data_dir() / kNotUnicode;
  inputs.db_path = installation.data_dir() / kNotUnicode / "vemtra.db";
  auto launched = installation.launch(inputs);
  ASSERT_TRUE(launched.has_value()) << launched.error().text();

  const std::string data_dir = os::display_path(installation.data_dir());
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  const std::string replaced = "bad-" + std::string(kReplacementCharacter) + "-name";
  EXPECT_EQ(variables_named(installation.server_environment(), {"DATABASE_URL", "VEMTRA_DESKTOP_DATA_DIR"}),
            (std::multiset<std::string>{
                "DATABASE_URL=file:" + with_slashes(data_dir + separator + replaced + separator + "vemtra.db"),
                "VEMTRA_DESKTOP_DATA_DIR=" + data_dir + separator + std::string(kNotUnicodeAsPrinted)}));
}

struct DatabaseUrlCase {
  std::string path;
  std::string url;
};

TEST(DatabaseUrl, IsTheFileSchemeAndThePathWithSlashes) {
  const std::vector<DatabaseUrlCase> cases =
      fs::path::preferred_separator == '\\'
          ? std::vector<DatabaseUrlCase>{{"D:\\Data\\vemtra.db", "file:D:/Data/vemtra.db"},
                                         {"\\\\?\\D:\\Data\\vemtra.db", "file://?/D:/Data/vemtra.db"},
                                         {"C:\\Users\\Zoë\\vemtra.db", "file:C:/Users/Zoë/vemtra.db"}}
          // A backslash separates nothing on POSIX: it stays part of its name.
          : std::vector<DatabaseUrlCase>{{"/home/zoë/data/vemtra.db", "file:/home/zoë/data/vemtra.db"},
                                         {"/data/odd\\name/vemtra.db", "file:/data/odd\\name/vemtra.db"}};
  for (const DatabaseUrlCase& c : cases) EXPECT_EQ(database_url(os::path_from_utf8(c.path)), c.url) << c.path;
}

}  // namespace
}  // namespace vemtra
