// The kept update on disk: keeping it, and starting it at the next launch
// only when it is newer and its installer verifies; a real fake installer
// records how it was started.
#include "updater/kept_update.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "../framework/updater/run_task.hpp"
#include "fixtures/fake_installer/startup_report.hpp"
#include "framework/updater/release_manifest.hpp"
#include "kept_update_fixture.hpp"
#include "os/file.hpp"
#include "os/https.hpp"
#include "support/base64.hpp"
#include "support/minisign.hpp"
#include "updater/pending_update.hpp"
#include "updater/update_loop.hpp"

namespace vemtra::updater {
namespace {

using namespace vemtra::updater::testing;
using vemtra::testing::read_file;
using vemtra::testing::write_file;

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
  EXPECT_EQ(vemtra::testing::entries_of(app.updates()).size(), 3u);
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
  vemtra::testing::ScopedEnvironmentVariable report("FAKE_INSTALLER_STARTUP", startup.string());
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

// The updater settings with another public key entry; none: no "pubkey".
std::function<void(framework::FrameworkContext&)> with_pubkey(std::optional<nlohmann::json> pubkey) {
  return [pubkey](framework::FrameworkContext& context) {
    auto& updater = context.plugin_settings["updater"];
    if (pubkey) {
      updater["pubkey"] = *pubkey;
    } else {
      updater.erase("pubkey");
    }
  };
}

// The id minisign shows for one of the release server's keys.
std::string key_id_of(const std::string& pubkey) {
  return minisign_key_id_text(parse_minisign_public_key(*decode_base64_text(pubkey))->key_id);
}

TEST(KeptUpdate, NeverStartsAnInstallerThatDoesNotVerify) {
  struct Case {
    const char* what;
    std::function<void(framework::FrameworkContext&)> configure;
    // Changes the good keep; gives the error text the line must carry.
    std::function<std::string(const UpdateTestApp&)> damage;
  };
  const auto error_text = [](std::string text) { return [text](const UpdateTestApp&) { return text; }; };
  const auto sig = [](std::string signature, std::string text) {
    return [signature, text](const UpdateTestApp& app) {
      write_file(app.updates() / "pending.sig", signature);
      return text;
    };
  };
  const auto installer = [](std::vector<std::uint8_t> bytes, std::string text) {
    return [bytes, text](const UpdateTestApp& app) {
      write_file(app.updates() / "pending.exe", text_of(bytes));
      return text;
    };
  };
  const std::string missing(kPublicKeyMissing);
  // The rows that configure the key run without the update plugin, which
  // refuses such a key when the program is built; the kept update is read
  // before that plugin is used.
  const Case cases[] = {
      {"other key", {},
       sig(server().signature("foreign"), "the signature was made with key " + key_id_of(server().other_pubkey()) +
                                              " but the public key is " + key_id_of(server().pubkey()))},
      {"changed installer", {}, installer(server().tampered_installer(), "the signature does not match the data")},
      {"signature not Base64", {}, sig("not base64", "invalid Base64: byte 0x20 at offset 3")},
      {"no installer", {},
       [](const UpdateTestApp& app) {
         std::filesystem::remove(app.updates() / "pending.exe");
         return os::open_for_read(app.updates() / "pending.exe", os::LinkPolicy::Follow).error().text();
       }},
      {"signature file not UTF-8", {}, sig("\xff\xfe", "pending.sig is not UTF-8 text")},
      {"signature file a folder", {},
       [](const UpdateTestApp& app) {
         const auto path = app.updates() / "pending.sig";
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
         return std::string("pending.sig is not a regular file");
       }},
      {"no plugin settings", [](framework::FrameworkContext& c) { c.plugin_settings = nullptr; },
       error_text(missing)},
      {"updater settings not an object", [](framework::FrameworkContext& c) { c.plugin_settings["updater"] = "key"; },
       error_text(missing)},
      {"no public key", with_pubkey(std::nullopt), error_text(missing)},
      {"public key not a string", with_pubkey(nlohmann::json::array({server().pubkey()})), error_text(missing)},
      {"public key not Base64", with_pubkey("not base64"), error_text("invalid Base64: byte 0x20 at offset 3")},
      {"public key not UTF-8", with_pubkey("/w=="), error_text("decoded Base64 text is not valid UTF-8")},
      {"public key not a minisign key", with_pubkey(encode_base64(std::string_view("hello"))),
       error_text("not a minisign public key: expected a comment line and a key line")},
      {"temporary folder not creatable", {},
       [](const UpdateTestApp& app) {
         const auto blocker = app.temp_dir() / "blocker";
         write_file(blocker, "a file where the temporary folder should be");
         vemtra::testing::write_environment_variable("TMP", (blocker / "tmp").string());
         vemtra::testing::write_environment_variable("TMPDIR", (blocker / "tmp").string());
         return os::create_directory_tree(blocker / "tmp" / "copy").error().text();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateTestApp app({}, framework::Builder(), c.configure);
    keep(app, "0.1.7", server().signature("prehashed"), server().installer());
    const std::string line = "[updater] kept update not installed: " + c.damage(app);
    const auto [started, output] = resume(app);
    EXPECT_FALSE(started);
    EXPECT_EQ(output, line + "\n");
    EXPECT_FALSE(std::filesystem::exists(app.updates()));
    EXPECT_TRUE(copies_in(app.temp_dir()).empty());
    EXPECT_FALSE(std::filesystem::exists(app.record()));
  }
}

// A kept file longer than any keep writes is not read at all: without a
// version the folder stays for the next keep, past it the keep is dropped.
TEST(KeptUpdate, ReadsNoKeptFileOverItsBound) {
  const struct {
    std::string_view file;
    std::uintmax_t size;
    std::string line;  // empty: no line, and the folder stays as it was
  } cases[] = {
      {kPendingVersion, kMaxPendingVersionBytes + 1, ""},
      {kPendingSignature, kMaxPendingSignatureBytes + 1, "pending.sig is larger than 65536 bytes"},
      {kPendingInstaller, kMaxPendingInstallerBytes + 1, "pending.exe is larger than 268435456 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    UpdateTestApp app;
    keep_newer(app);
    write_sparse_file(app.updates() / c.file, c.size);
    const auto [started, output] = resume(app);
    EXPECT_FALSE(started);
    if (c.line.empty()) {
      EXPECT_EQ(output, "");
      EXPECT_EQ(vemtra::testing::entries_of(app.updates()).size(), 3u);
      std::error_code error;
      EXPECT_EQ(std::filesystem::file_size(app.updates() / c.file, error), c.size) << error.message();
    } else {
      EXPECT_EQ(output, "[updater] kept update not installed: " + c.line + "\n");
      EXPECT_FALSE(std::filesystem::exists(app.updates()));
    }
    EXPECT_TRUE(copies_in(app.temp_dir()).empty());
    EXPECT_FALSE(std::filesystem::exists(app.record()));
  }
}

// A pass keeps only what the next launch reads back: a release at the
// reader's bounds is kept and then started from the keep; one past them is
// refused at the check, with nothing downloaded, kept or staged.
TEST(KeptUpdate, APassKeepsOnlyWhatTheNextLaunchReadsBack) {
  const std::size_t signature_file = decode_base64_text(server().signature("prehashed"))->size();
  // The Base64 text of 3n bytes is 4n characters long.
  const std::size_t padding_at_bound = kMaxPendingSignatureBytes / 4 * 3 - signature_file;
  const std::string version_at_bound = "9.9.9-" + std::string(kMaxPendingVersionBytes - 6, 'a');
  const struct {
    const char* what;
    std::string query;
    std::string error;  // empty: kept, staged and started at the next launch
  } cases[] = {
      {"version at the bound", "version=" + version_at_bound, ""},
      {"version past the bound", "version=" + version_at_bound + "a",
       fmt::format("the release's version text is longer than {} bytes", kMaxPendingVersionBytes)},
      {"signature at the bound", fmt::format("version=0.1.7&sig_padding={}", padding_at_bound), ""},
      {"signature past the bound", fmt::format("version=0.1.7&sig_padding={}", padding_at_bound + 1),
       fmt::format("the release's signature is longer than {} bytes", kMaxPendingSignatureBytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    framework::Builder builder;
    builder.manage<PendingUpdate>();
    UpdateTestApp app({server().manifest(c.query)}, std::move(builder));
    auto staged = vemtra::testing::run_task(app.handle(), check_and_stage_update(app.handle()));
    ASSERT_TRUE(staged);
    // Taken out, since a staged update holds the application it was made for.
    const bool was_staged = std::exchange(*app.handle().state<PendingUpdate>().slot.lock(), std::nullopt).has_value();
    if (!c.error.empty()) {
      ASSERT_FALSE(*staged);
      EXPECT_EQ(staged->error().text(), c.error);
      EXPECT_FALSE(was_staged);
      EXPECT_FALSE(std::filesystem::exists(app.updates()));
      continue;
    }
    ASSERT_TRUE(*staged) << staged->error().text();
    EXPECT_TRUE(**staged && was_staged);
    const auto [started, output] = resume(app);
    EXPECT_TRUE(started) << output;
    EXPECT_EQ(output, "");
  }
}

// A release server that sends far more than its answer may hold, in framing
// or in one overlong line, ends the pass with what it did; nothing is kept
// or staged. WinHTTP shows no chunk framing: under it the two floods would
// run until the request's time limit, half an hour, and are left out.
TEST(KeptUpdate, APassThatIsSentTooMuchKeepsNothing) {
  const auto sent_too_much = [](std::size_t body) {
    return fmt::format("the server sent more than {} bytes for a body of at most {} bytes",
                       body + os::kHttpsMaxFramingSize, body);
  };
  const std::string line_too_long =
      fmt::format("the server sent a header line longer than {} bytes", os::kHttpsMaxHeaderLineSize);
  const struct {
    const char* what;
    std::string endpoint;
    std::string linux_error, windows_error;  // the end of the pass's error; empty: not run
  } cases[] = {
      {"a framing flood as the manifest", server().url("/chunk-extensions"),
       sent_too_much(framework::updater::detail::kMaxReleaseManifestBytes), ""},
      {"a framing flood as the installer", server().manifest("version=0.1.7&download=/chunk-extensions"),
       sent_too_much(os::kHttpsMaxBodySize), ""},
      // Wine's WinHTTP cuts the line short: what is left is no manifest and no signed installer.
      {"a long header line on the manifest", server().url("/long-header-line?bytes=204800"), line_too_long,
       "error decoding response body"},
      {"a long header line on the installer",
       server().manifest("version=0.1.7&download=/long-header-line%3Fbytes%3D204800"), line_too_long,
       "the signature does not match the data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(_WIN32)
    const std::string& error = c.windows_error;
#else
    const std::string& error = c.linux_error;
#endif
    if (error.empty()) continue;
    framework::Builder builder;
    builder.manage<PendingUpdate>();
    UpdateTestApp app({c.endpoint}, std::move(builder));
    auto staged = vemtra::testing::run_task(app.handle(), check_and_stage_update(app.handle()));
    ASSERT_TRUE(staged);
    ASSERT_FALSE(*staged);
    EXPECT_NE(staged->error().text().find(error), std::string::npos) << staged->error().text();
    EXPECT_FALSE((*app.handle().state<PendingUpdate>().slot.lock()).has_value());
    EXPECT_FALSE(std::filesystem::exists(app.updates()));
  }
}

TEST(KeptUpdate, WithoutALocalFolderNothingIsKeptOrStarted) {
  // No identifier: the framework cannot name the local application data folder.
  UpdateTestApp app({}, framework::Builder(), [](framework::FrameworkContext& c) { c.identifier.clear(); });
  ASSERT_FALSE(updates_dir(app.handle()));
  ::testing::internal::CaptureStderr();
  keep(app, "0.1.7", server().signature("prehashed"), server().installer());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(resume(app), std::make_pair(false, std::string()));
  EXPECT_TRUE(copies_in(app.temp_dir()).empty());
  EXPECT_FALSE(std::filesystem::exists(app.record()));
}

TEST(KeptUpdate, DecodesBase64TextStrictlyAfterTrimming) {
  EXPECT_EQ(decode_base64_text(" aGVsbG8=\r\n"), "hello");
  for (const char* bad : {"aGVs bG8=", "aGVsbG8", "/w==", "aGVsbG9="}) {
    EXPECT_FALSE(decode_base64_text(bad)) << bad;
  }
}

}  // namespace
}  // namespace vemtra::updater
