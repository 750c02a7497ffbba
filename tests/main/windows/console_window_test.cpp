// The migration and the local server, started by a process without a
// console as the Windows program is: neither may be given a console window.
// It runs on a display, where a console program started without
// CREATE_NO_WINDOW gets a window of its own (the first row shows it does).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "fixtures/scoped_env/scoped_env.hpp"
#include "local_startup/database_migration.hpp"
#include "main/local_server_launch.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/tcp_listener.hpp"
#include "os/testing/console.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds an install layout in a temp folder: node.exe copied from the fake runtime, empty
// migration and server scripts, and a data folder. It then detaches this process from its console,
// so each child starts as it would from the Windows program.
class ConsoleWindow : public ::testing::Test {
 protected:
  ConsoleWindow() {
    fs::create_directories(server_dir());
    fs::create_directories(data_dir());
    fs::create_directories(node_path().parent_path());
    fs::copy_file(os::path_from_utf8(VEMTRA_FAKE_RUNTIME), node_path());
    testing::write_file(server_dir() / "desktop-migrate.cjs", "");
    testing::write_file(server_dir() / "server.js", "");
    os::testing::detach_from_console();
  }

  fs::path server_dir() const { return root_ / "install" / "desktop-server"; }
  fs::path node_path() const { return root_ / "install" / "runtime" / "node.exe"; }
  fs::path data_dir() const { return root_ / "data"; }
  fs::path report() const { return root_ / "console.txt"; }

  // What the runtime said of its console, started by `start`.
  template <typename Start>
  std::string console_of(Start start) {
    // The old report is removed first, so a stale file cannot pass. FAKE_RUNTIME_CONSOLE_REPORT
    // points at the report only while start runs. "(no report)" means the runtime wrote nothing.
    fs::remove(report());
    testing::ScopedEnvironmentVariable reported("FAKE_RUNTIME_CONSOLE_REPORT", os::display_path(report()));
    start();
    return fs::exists(report()) ? testing::read_file(report()) : "(no report)";
  }

  testing::TempFolder root_;
};

TEST_F(ConsoleWindow, NeitherTheMigrationNorTheLocalServerGetsOne) {
  // This first row is a plain spawn with no extra creation flags. If it did not report "console
  // window", the later "no console window" results would prove nothing, so its ASSERT stops the
  // test.
  const std::string plain = console_of([&] {
    os::ProcessOptions options;
    options.program = node_path();
    options.arguments = {"desktop-migrate.cjs"};
    options.working_dir = server_dir();
    options.stdout_stream = os::Stdio::null_device();
    auto child = os::spawn_process(options);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    (void)child->process.wait();
  });
  ASSERT_EQ(plain, "console window") << "without a display no console window can show; run this on one";

  const std::string migration = console_of([&] {
    auto entry = run_database_migration(node_path(), server_dir(), data_dir() / "vemtra.db",
                                        root_ / "install" / "desktop-seed.db", data_dir(), false);
    ASSERT_TRUE(entry.has_value()) << entry.error().text();
  });
  EXPECT_EQ(migration, "no console window");

  const std::string server = console_of([&] {
    // Port 0 asks for any free loopback port. The reservation and its port, or 0 if none is known,
    // go to launch_local_server, which waits at most 20 seconds for readiness.
    auto reservation = os::listen_on_loopback(0);
    ASSERT_TRUE(reservation.has_value()) << reservation.error().text();
    const std::uint16_t port = reservation->local_port().value_or(0);
    auto launched = launch_local_server(data_dir(), data_dir(), server_dir(), node_path(), data_dir() / "vemtra.db",
                                        std::move(*reservation), port, "secret", "5f0c9b7e-2d4a-4e8b-9c1d-3a6f8e2b7d40",
                                        "0b7e4d2a-5c3f-4a1e-8d9b-6f2c7a1e3d5b", "/business", std::nullopt,
                                        "com.vemtra.desktop.test", LaunchOptions{ReadinessLimits{20s}, nullptr});
    ASSERT_TRUE(launched.has_value()) << launched.error().text();
  });
  EXPECT_EQ(server, "no console window");
}

}  // namespace
}  // namespace vemtra
