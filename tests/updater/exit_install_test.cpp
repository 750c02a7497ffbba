// The install at exit, in a real process that ends: the staged installer is
// started after the local server has stopped, a failed start after the stop
// ends with the dialog and code 1, and a failure before it lets the exit go on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fixtures/release_server/release_server.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "os/file.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "os/process_status.hpp"
#include "support/uuid.hpp"
#include "testing/installer_record.hpp"
#include "testing/temp_folder.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::TempFolder;

struct ProbeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::uint32_t server_pid = 0;
  std::optional<std::string> record;  // what the fake installer wrote
  bool kept = false;                  // the kept update is still on disk
};

ProbeRun run_probe(const std::string& mode) {
  TempFolder temp;
  const std::string identifier = "org.vemtra.test-" + new_uuid_v4_text().value_or("exit");
  testing::write_file(temp / "blocker", "");
  os::ProcessOptions options;
  options.program = os::path_from_utf8(VEMTRA_EXIT_PROBE);
  options.arguments = {identifier, mode, ReleaseServer::get().manifest("version=0.1.7"), VEMTRA_CHILD_HELPER};
  options.environment = {
      {"FAKE_INSTALLER_RECORD", (temp / "record.txt").string()},
      {"TMP", (temp / "tmp").string()},
      {"TMPDIR", (temp / "tmp").string()},
      {"XDG_STATE_HOME", (temp / "state").string()},
      {"EXIT_PROBE_UNUSABLE_TMP", (temp / "blocker" / "tmp").string()},
      // The start-up problem dialog must not wait for anyone.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };
  std::filesystem::create_directories(temp / "tmp");
  // Files, not pipes: under Wine a dialog starts a desktop process that
  // inherits the streams and outlives the probe.
  auto out = os::create_new_for_write(temp / "out.txt");
  auto err = os::create_new_for_write(temp / "err.txt");
  EXPECT_TRUE(out && err);
  ProbeRun run;
  if (!out || !err) return run;
  options.stdout_stream = os::Stdio::to_file(*out);
  options.stderr_stream = os::Stdio::to_file(*err);
  auto spawned = os::spawn_process(options);
  EXPECT_TRUE(spawned) << spawned.error().text();
  if (!spawned) return run;
  run.exit_code = spawned->process.wait().value_or(-1);
  run.out = testing::read_file(temp / "out.txt");
  run.err = testing::read_file(temp / "err.txt");
  if (run.out.starts_with("server ")) run.server_pid = static_cast<std::uint32_t>(std::stoul(run.out.substr(7)));
  run.record = testing::wait_for_installer_record(temp / "record.txt", mode == "install" ? 30s : 1s);
  // The kept update's folder, which under Wine is in the prefix's own folders.
  const auto updates_at = run.out.find("\nupdates ");
  if (updates_at != std::string::npos) {
    const auto start = updates_at + 9;
    // Windows writes standard output in text mode: "\r\n".
    const auto updates = os::path_from_utf8(run.out.substr(start, run.out.find_first_of("\r\n", start) - start));
    run.kept = std::filesystem::exists(updates / "pending.version");
    std::error_code error;
    std::filesystem::remove_all(updates.parent_path(), error);
  }
  return run;
}

TEST(InstallAtExit, StartsTheStagedInstallerAfterTheServerStopped) {
  const ProbeRun run = run_probe("install");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_NE(run.server_pid, 0u) << run.out;
  EXPECT_FALSE(os::is_process_running(run.server_pid));
  ASSERT_TRUE(run.record);
  EXPECT_EQ(*run.record, "/P\n/UPDATE\nwatched process ended\n");
  EXPECT_TRUE(run.kept) << run.out;  // for the next launch, should this one fail
}

TEST(InstallAtExit, AnInstallerThatCannotStartAfterTheStopEndsWithTheDialogAndCodeOne) {
  const ProbeRun run = run_probe("start-fails");
  EXPECT_EQ(run.exit_code, EXIT_INSTALL_LAUNCH_FAILED) << run.err;
  ASSERT_NE(run.server_pid, 0u) << run.out;
  EXPECT_FALSE(os::is_process_running(run.server_pid));
  EXPECT_FALSE(run.record);
  EXPECT_EQ(run.err.find("[updater]"), std::string::npos) << run.err;
  EXPECT_TRUE(run.kept);
#ifndef _WIN32
  // The POSIX dialog also writes its text to standard error.
  EXPECT_NE(run.err.find(std::string(kInstallLaunchFailed)), std::string::npos) << run.err;
#endif
}

TEST(InstallAtExit, AFailureBeforeTheHookIsLoggedAndTheExitGoesOn) {
  const ProbeRun run = run_probe("prepare-fails");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("[updater] install skipped: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  ASSERT_NE(run.server_pid, 0u) << run.out;
  EXPECT_FALSE(os::is_process_running(run.server_pid));
  EXPECT_FALSE(run.record);
}

TEST(InstallAtExit, WithNothingStagedTheExitPrintsNothing) {
  const ProbeRun run = run_probe("nothing-staged");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_NE(run.server_pid, 0u) << run.out;
  EXPECT_FALSE(os::is_process_running(run.server_pid));
  EXPECT_FALSE(run.record);
}

}  // namespace
}  // namespace vemtra::updater
