// The kept update on disk: keeping it, and starting it at the next launch
// only when it is newer and its installer verifies; a real fake installer
// records how it was started.
#include "updater/kept_update.hpp"

#include <gtest/gtest.h>

#include "fixtures/fake_installer/startup_report.hpp"
#include "update_test_app.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater {
namespace {

using testing::ReleaseServer;
using testing::UpdateTestApp;
using testing::read_file;
using testing::write_file;

const ReleaseServer& server() { return ReleaseServer::get(); }

// The installer copies' folders (the system may keep files of its own there).
std::vector<std::filesystem::path> copies_in(const std::filesystem::path& temp) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : testing::entries_of(temp)) {
    if (entry.filename().string().starts_with("vemtra-update-")) copies.push_back(entry);
  }
  return copies;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void keep(const UpdateTestApp& app, std::string_view version, std::string_view signature,
          const std::vector<std::uint8_t>& installer) {
  keep_update_for_next_launch(app.handle(), version, signature, installer);
}

// resume_kept_update with its standard-error output.
std::pair<bool, std::string> resume(const UpdateTestApp& app) {
  ::testing::internal::CaptureStderr();
  const bool started = resume_kept_update(app.handle());
  return {started, ::testing::internal::GetCapturedStderr()};
}

TEST(KeptUpdate, KeepsTheThreeFilesAndReplacesAnEarlierKeep) {
  UpdateTestApp app;
  ASSERT_TRUE(updates_dir(app.handle()));
  EXPECT_EQ(*updates_dir(app.handle()), app.updates());

  ::testing::internal::CaptureStderr();
  keep(app, "0.1.7", server().signature("prehashed"), server().installer());  // nothing there yet
  write_file(app.updates() / "leftover.txt", "from an earlier keep");
  keep(app, "0.1.8", server().signature("legacy"), server().installer());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(read_file(app.updates() / "pending.exe"), text_of(server().installer()));
  EXPECT_EQ(read_file(app.updates() / "pending.sig"), server().signature("legacy"));
  EXPECT_EQ(read_file(app.updates() / "pending.version"), "0.1.8");
  EXPECT_EQ(testing::entries_of(app.updates()).size(), 3u);
}

TEST(KeptUpdate, AKeepThatCannotBeWrittenLeavesNothingBehind) {
  UpdateTestApp app;
  const auto local = *app.handle().path().app_local_data_dir();
  ASSERT_TRUE(os::create_directory_tree(local.parent_path()));
  write_file(local, "a file where the folder should be");
  ::testing::internal::CaptureStderr();
  keep(app, "0.1.7", server().signature("prehashed"), server().installer());
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(line.starts_with("[updater] could not keep update for next launch: ")) << line;
  EXPECT_TRUE(line.ends_with("\n")) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(app.updates()));
  std::filesystem::remove(local);
}

TEST(KeptUpdate, StartsANewerVerifiedInstallerAsACopyAndRemovesTheKeep) {
  for (const std::string version : {"0.1.7", " 0.1.7\r\n", "0.2.0", "0.1.6+build.1"}) {
    for (const char* signature : {"prehashed", "legacy"}) {
      UpdateTestApp app;
      keep(app, version, server().signature(signature), server().installer());
      const auto [started, output] = resume(app);
      EXPECT_TRUE(started) << version << " " << signature << ": " << output;
      EXPECT_EQ(output, "");
      EXPECT_FALSE(std::filesystem::exists(app.updates()));
      const auto record = app.wait_for_record();
      ASSERT_TRUE(record) << version;
      EXPECT_EQ(*record, "/P\n/UPDATE\n/R\n");
      const auto copies = copies_in(app.temp_dir());
      ASSERT_EQ(copies.size(), 1u) << (copies.empty() ? std::string() : copies.back().string());
      const std::string folder = copies[0].filename().string();
      EXPECT_TRUE(folder.starts_with("vemtra-update-")) << folder;
      EXPECT_EQ(folder.size(), std::string("vemtra-update-").size() + 36);
      EXPECT_EQ(read_file(copies[0] / "Vemtra-setup.exe"), text_of(server().installer()));
    }
  }
}

TEST(KeptUpdate, TheInstallerGetsTheShellsOwnStandardStreamsAndNoStartupFlags) {
  UpdateTestApp app;
  const auto startup = app.record().parent_path() / "installer-startup.txt";
  testing::ScopedEnvironmentVariable report("FAKE_INSTALLER_STARTUP", startup.string());
  keep(app, "0.1.7", server().signature("prehashed"), server().installer());
  // Not through resume(): capturing standard error would change this process's stream.
  ASSERT_TRUE(resume_kept_update(app.handle()));
  ASSERT_TRUE(app.wait_for_record());
  EXPECT_EQ(read_file(startup), "startup flags: 0x0\n" + fake_installer::standard_streams_lines());
}

TEST(KeptUpdate, DropsAKeepThatIsNotNewerWithoutALine) {
  for (const std::string version : {"0.1.6", "0.1.6-rc.1", "0.1.5", "v0.1.7", "", "\xEF\xBB\xBF" "0.1.7", "0.1"}) {
    UpdateTestApp app;
    keep(app, version, server().signature("prehashed"), server().installer());
    const auto [started, output] = resume(app);
    EXPECT_FALSE(started) << version;
    EXPECT_EQ(output, "") << version;
    EXPECT_FALSE(std::filesystem::exists(app.updates())) << version;
    EXPECT_TRUE(copies_in(app.temp_dir()).empty()) << version;
  }
}

TEST(KeptUpdate, LeavesAFolderWithoutAReadableVersionAlone) {
  UpdateTestApp app;
  EXPECT_EQ(resume(app), std::make_pair(false, std::string()));  // no folder at all
  ASSERT_TRUE(os::create_directory_tree(app.updates()));
  write_file(app.updates() / "pending.exe", "partial keep");
  EXPECT_EQ(resume(app), std::make_pair(false, std::string()));
  write_file(app.updates() / "pending.version", "\xff\xfe");
  EXPECT_EQ(resume(app), std::make_pair(false, std::string()));
  EXPECT_EQ(read_file(app.updates() / "pending.exe"), "partial keep");
}

TEST(KeptUpdate, NeverStartsAnInstallerThatDoesNotVerify) {
  struct Case {
    const char* what;
    std::string signature;
    std::vector<std::uint8_t> installer;
    bool without_installer;
    std::string error;
  };
  const Case cases[] = {
      {"other key", server().signature("foreign"), server().installer(), false, "the signature was made with key "},
      {"changed installer", server().signature("prehashed"), server().tampered_installer(), false,
       "the signature does not match the data"},
      {"signature not Base64", "not base64", server().installer(), false, ""},
      {"no installer", server().signature("prehashed"), server().installer(), true, ""},
  };
  for (const auto& c : cases) {
    UpdateTestApp app;
    keep(app, "0.1.7", c.signature, c.installer);
    if (c.without_installer) std::filesystem::remove(app.updates() / "pending.exe");
    const auto [started, output] = resume(app);
    EXPECT_FALSE(started) << c.what;
    EXPECT_TRUE(output.starts_with("[updater] kept update not installed: " + c.error)) << c.what << ": " << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(app.updates())) << c.what;
    EXPECT_TRUE(copies_in(app.temp_dir()).empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(app.record())) << c.what;
  }
}

TEST(KeptUpdate, DecodesBase64TextStrictlyAfterTrimming) {
  EXPECT_EQ(decode_base64_text(" aGVsbG8=\r\n"), "hello");
  for (const char* bad : {"aGVs bG8=", "aGVsbG8", "/w==", "aGVsbG9="}) {
    EXPECT_FALSE(decode_base64_text(bad)) << bad;
  }
}

}  // namespace
}  // namespace vemtra::updater
