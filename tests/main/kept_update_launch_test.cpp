// The first step of the start-up on the real program (the test build that
// trusts the tests' release key): a kept update that is newer and verifies
// is started and the program ends with exit code 0 before it touches the
// data folder; one that is not newer is removed and the start-up goes on.
// Under Wine the per-user folders are the prefix's own, which belongs to the
// tests; they are emptied of this program's folders before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/release_server/release_server.hpp"
#include "os/file.hpp"
#include "os/folders.hpp"
#include "os/path_text.hpp"
#include "os/process.hpp"
#include "testing/installer_record.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr char kIdentifier[] = "io.corbelwick.vemtra.qa";
constexpr bool kWindows = fs::path::preferred_separator == '\\';
constexpr auto kInstallerPatience = 60s;

std::string executable(std::string name) { return name + (kWindows ? ".exe" : ""); }

class KeptUpdateAtLaunch : public ::testing::Test {
 protected:
  KeptUpdateAtLaunch() {
    fs::create_directories(install() / "runtime");
    fs::create_directories(install() / "desktop-server");
    fs::copy_file(os::path_from_utf8(VEMTRA_TEST_KEY_SHELL), install() / executable("vemtra"));
    fs::copy_file(os::path_from_utf8(VEMTRA_FAKE_RUNTIME), install() / "runtime" / executable("node"));
    write_file(install() / "desktop-server" / "server.js", "");
    // The start-up, once it goes on, ends at the migration: no window is needed.
    write_file(install() / "desktop-server" / "desktop-migrate.cjs", "err schema is newer\nexit 3\n");
    write_file(install() / "desktop-seed.db", std::string("SQLite format 3\0seed", 20));
    fs::create_directories(temp_dir());
    fs::create_directories(runtime_dir());
    fs::permissions(runtime_dir(), fs::perms::owner_all);
    remove_per_user_folders();
  }
  ~KeptUpdateAtLaunch() override { remove_per_user_folders(); }

  fs::path install() const { return root_ / "install"; }
  fs::path temp_dir() const { return root_ / "tmp"; }
  fs::path runtime_dir() const { return root_ / "xdg-runtime"; }
  fs::path record() const { return root_ / "installer-record.txt"; }
  fs::path standard_error() const { return root_ / "stderr.txt"; }

  // Where the program keeps its per-user folders: the test's own on POSIX,
  // the prefix's under Wine.
  fs::path roaming_data_dir() const {
    return kWindows ? os::roaming_app_data_folder().value() / kIdentifier : root_ / "data" / kIdentifier;
  }
  fs::path local_data_dir() const {
    return kWindows ? os::local_app_data_folder().value() / kIdentifier : root_ / "state" / kIdentifier;
  }
  fs::path updates_dir() const { return local_data_dir() / "updates"; }

  void remove_per_user_folders() const {
    if (!kWindows) return;
    fs::remove_all(roaming_data_dir());
    fs::remove_all(local_data_dir());
  }

  void keep(const std::string& version) const {
    const ::vemtra::testing::ReleaseServer& releases = ::vemtra::testing::ReleaseServer::get();
    fs::create_directories(updates_dir());
    const std::vector<std::uint8_t> installer = releases.installer();
    write_file(updates_dir() / "pending.exe", std::string(installer.begin(), installer.end()));
    write_file(updates_dir() / "pending.sig", releases.signature("prehashed"));
    write_file(updates_dir() / "pending.version", version);
  }

  // The program's exit code; its standard error goes to a file (under Wine
  // a pipe would stay open as long as the installer it started).
  int launch() const {
    auto err = os::create_or_truncate_for_write(standard_error());
    EXPECT_TRUE(err.has_value()) << err.error().text();
    if (!err) return -1;
    os::ProcessOptions options;
    options.program = install() / executable("vemtra");
    options.working_dir = root_.path();
    options.environment = {
        {"VEMTRA_TEST_UPDATER_PUBKEY", ::vemtra::testing::ReleaseServer::get().pubkey()},
        {"FAKE_INSTALLER_RECORD", os::display_path(record())},
        {"XDG_DATA_HOME", os::display_path(root_ / "data")},
        {"XDG_STATE_HOME", os::display_path(root_ / "state")},
        {"XDG_RUNTIME_DIR", os::display_path(runtime_dir())},
        {"TMPDIR", os::display_path(temp_dir())},
        {"TMP", os::display_path(temp_dir())},
        {"TEMP", os::display_path(temp_dir())},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
    options.stdout_stream = os::Stdio::null_device();
    options.stderr_stream = os::Stdio::to_file(*err);
    auto spawned = os::spawn_process(options);
    EXPECT_TRUE(spawned.has_value()) << spawned.error().text();
    if (!spawned) return -1;
    return spawned->process.wait().value_or(-1);
  }

  // The installer copies in the program's temporary folder.
  std::vector<fs::path> installer_copies() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(temp_dir())) {
      if (entry.path().filename().string().starts_with("vemtra-update-")) copies.push_back(entry.path());
    }
    return copies;
  }

  testing::TempFolder root_;
};

TEST_F(KeptUpdateAtLaunch, ANewerVerifiedUpdateIsStartedAndTheProgramEndsBeforeTheDataFolder) {
  keep("0.1.7");
  EXPECT_EQ(launch(), 0) << read_file(standard_error());
  const auto written = testing::wait_for_installer_record(record(), kInstallerPatience);
  ASSERT_TRUE(written) << "the kept installer was not started";
  EXPECT_EQ(*written, "/P\n/UPDATE\n/R\n");
  const auto copies = installer_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(copies[0] / "Vemtra-setup.exe"));
  EXPECT_FALSE(fs::exists(updates_dir()));
  EXPECT_FALSE(fs::exists(roaming_data_dir())) << "the data folder was touched";
  EXPECT_EQ(read_file(standard_error()).find("[updater]"), std::string::npos) << read_file(standard_error());
}

TEST_F(KeptUpdateAtLaunch, AnUpdateThatIsNotNewerIsRemovedAndTheStartGoesOn) {
  keep("0.1.6");
  EXPECT_EQ(launch(), 1) << read_file(standard_error());
  EXPECT_FALSE(fs::exists(updates_dir()));
  EXPECT_TRUE(installer_copies().empty());
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(read_file(roaming_data_dir() / "data" / "startup.log"),
            "Local SQLite migration failed: schema is newer\n");
  EXPECT_NE(read_file(standard_error()).find("Vemtra could not safely upgrade its local database."), std::string::npos)
      << read_file(standard_error());
  EXPECT_EQ(read_file(standard_error()).find("[updater]"), std::string::npos) << read_file(standard_error());
}

}  // namespace
}  // namespace vemtra
