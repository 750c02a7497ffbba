// The data-folder steps of a launch in their start-up order, on real folders:
// what a first launch leaves behind, and what later launches accept.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "local_startup/data_dir_preparation.hpp"
#include "local_startup/data_path_checks.hpp"
#include "local_startup/existing_database.hpp"
#include "local_startup/expected_texts.hpp"
#include "local_startup/saved_identity.hpp"
#include "local_startup/seed_copy.hpp"
#include "os/path_text.hpp"
#include "os/testing/unreadable_file.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

using testing::TempFolder;
using testing::tree_snapshot;
using testing::write_file;
namespace fs = std::filesystem;

// Built with an explicit length so the NUL and the bytes after it are kept: 21 bytes, the size the
// layout expects for vemtra.db.
const std::string kSeed("SQLite format 3\0 seed", 21);

// Members initialise in declaration order from tmp; the constructor leaves an installed copy with
// a server folder and a seed, but no per-user folders.
struct Machine {
  TempFolder tmp;
  fs::path install = tmp / "Programs" / "Vemtra";
  fs::path server = install / "desktop-server";
  fs::path seed = install / "desktop-seed.db";
  fs::path roaming = tmp / "AppData" / "Roaming" / "com.example.vemtra";
  fs::path local = tmp / "AppData" / "Local" / "com.example.vemtra";
  fs::path data = roaming / "data";

  Machine() {
    fs::create_directories(server / "public" / "uploads");
    write_file(server / "public" / "uploads" / ".gitkeep", "");
    write_file(seed, kSeed);
  }
};

// The data-folder steps of one launch; `stop_before_database` plays a
// launch that ended before the database was copied.
IoResult<SavedIdentity> launch(const Machine& m, bool stop_before_database = false) {
  // The path check comes first and may create the empty data folder, which on its own still counts
  // as a fresh installation.
  if (auto checked = check_dir_path(m.data, true); !checked) return std::unexpected(checked.error());
  auto existing = check_existing_database(m.roaming, m.local);
  if (!existing) return std::unexpected(existing.error());
  // fresh is passed to each later step; the repeat-launch test shows that when fresh is false
  // nothing is rewritten.
  const bool fresh = !*existing;
  if (fresh) {
    // The seed is checked before any folder or file is prepared, so a bad seed leaves the profile
    // as it was.
    if (auto seed = check_seed_copyable(m.seed); !seed) return std::unexpected(seed.error());
  }
  if (auto prepared = prepare_data_dir(m.data, m.server, fresh); !prepared) {
    return std::unexpected(prepared.error());
  }
  SavedIdentity identity;
  auto secret = load_or_create_auth_secret(m.data, fresh);
  if (!secret) return std::unexpected(secret.error());
  identity.auth_secret = *secret;
  auto device = load_or_create_device_id(m.data, fresh);
  if (!device) return std::unexpected(device.error());
  identity.device_id = *device;
  // The database is copied last, so a launch that stops earlier leaves identity and media files
  // without vemtra.db, and later launches refuse that as saved data whose database is missing.
  if (fresh && !stop_before_database) {
    if (auto copied = copy_seed(m.seed, m.data / "vemtra.db"); !copied) return std::unexpected(copied.error());
  }
  return identity;
}

// Joins up to three parts and shows them with the platform's separator, matching the relative
// names in the snapshot.
std::string relative(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  fs::path p(a);
  if (!b.empty()) p /= b;
  if (!c.empty()) p /= c;
  return os::display_path(p);
}

// The roaming folder after a first launch that made this identity.
std::string first_launch_layout(const SavedIdentity& identity) {
  // Sizes are byte counts: a 51-character secret, a 36-character device id, and 24 + 23 + 25 = 72
  // for the three media-layout lines with their LFs.
  return "data dir\n" +
         relative("data", "auth-secret.txt") + " file links=1 size=51 [" + identity.auth_secret + "]\n" +
         relative("data", "device-id.txt") + " file links=1 size=36 [" + identity.device_id + "]\n" +
         relative("data", "media-layout-v1.txt") +
         " file links=1 size=72 [vemtra-desktop-media:v1\npublic=media-v1/public\nprivate=media-v1/private\n]\n" +
         relative("data", "media-v1") + " dir\n" +
         relative("data", "media-v1", "private") + " dir\n" +
         relative("data", "media-v1", "public") + " dir\n" +
         relative("data", "vemtra.db") + " file links=1 size=21 [" + kSeed + "]\n";
}

TEST(FirstLaunch, LeavesExactlyTheDataFolderLayout) {
  Machine m;
  auto identity = launch(m);
  ASSERT_TRUE(identity) << identity.error().text();
  ASSERT_EQ(identity->auth_secret.size(), 51u);
  ASSERT_EQ(identity->device_id.size(), 36u);
  EXPECT_EQ(tree_snapshot(m.roaming), first_launch_layout(*identity));
  // A first launch writes nothing to the local folder.
  EXPECT_FALSE(fs::exists(m.local));
}

struct DamagedSeed {
  const char* what;
  std::function<void(const Machine&)> damage;
  bool unreadable = false;           // the launch runs while the seed cannot be opened for reading
  std::string_view text;             // empty: the system's own message
  std::optional<IoErrorKind> kind;   // none: any kind but NotFound
};

// The seed's own refusal, as copy_seed gives it.
bool is_seed_refusal(const IoResult<SavedIdentity>& result, const DamagedSeed& c) {
  if (result) return false;
  const IoError& error = result.error();
  // When kind is given it must match; without it, any kind but NotFound passes, so "a folder"
  // cannot pass merely as a missing file.
  if (c.kind ? error.kind() != *c.kind : error.kind() == IoErrorKind::NotFound) return false;
  // An empty text asks for a system message, recognised by its " (os error " part.
  return c.text.empty() ? error.text().find(" (os error ") != std::string::npos : error.text() == c.text;
}

TEST(FirstLaunch, ASeedThatCannotBeCopiedIsRefusedBeforeAnythingIsSaved) {
  const DamagedSeed cases[] = {
      {"empty", [](const Machine& m) { write_file(m.seed, ""); }, false, expected::kSeedEmpty,
       IoErrorKind::InvalidData},
      {"missing", [](const Machine& m) { fs::remove(m.seed); }, false, "", IoErrorKind::NotFound},
      {"a folder",
       [](const Machine& m) {
         fs::remove(m.seed);
         fs::create_directory(m.seed);
       },
       false, "", std::nullopt},
      {"unreadable", [](const Machine&) {}, true, "", std::nullopt},
  };
  for (const DamagedSeed& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    // A fresh profile as an earlier refused launch leaves it: an empty data folder.
    fs::create_directories(m.data);
    c.damage(m);
    const auto before = tree_snapshot(m.tmp.path());
    if (c.unreadable) {
      // launch runs inside the callback while the seed cannot be read; refused holds the
      // callback's answer.
      auto refused = os::testing::run_while_unreadable(m.seed, [&] { return is_seed_refusal(launch(m), c); });
      ASSERT_TRUE(refused) << refused.error().text();
      EXPECT_TRUE(*refused);
    } else {
      auto result = launch(m);
      EXPECT_TRUE(is_seed_refusal(result, c)) << (result ? "started" : result.error().text());
    }
    // The tree is unchanged in every case, so the seed refusal comes before the data folder is
    // prepared or any identity is made.
    EXPECT_EQ(tree_snapshot(m.tmp.path()), before);
  }
}

TEST(FirstLaunch, OnceTheSeedIsRepairedTheNextLaunchStartsAfresh) {
  Machine m;
  write_file(m.seed, "");
  auto refused = launch(m);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), expected::kSeedEmpty);
  // Only the empty data folder that the path check makes, which counts as nothing saved.
  EXPECT_EQ(tree_snapshot(m.roaming), "data dir\n");
  EXPECT_FALSE(fs::exists(m.local));

  write_file(m.seed, kSeed);
  // The leftover empty data folder counts as nothing saved, so this launch is fresh and writes the
  // full layout.
  auto identity = launch(m);
  ASSERT_TRUE(identity) << identity.error().text();
  EXPECT_EQ(tree_snapshot(m.roaming), first_launch_layout(*identity));
}

TEST(FirstLaunch, LaterLaunchesReadTheSameIdentityAndChangeNothing) {
  Machine m;
  auto first = launch(m);
  ASSERT_TRUE(first) << first.error().text();
  const auto after_first = tree_snapshot(m.tmp.path());
  for (int i = 0; i < 2; ++i) {
    auto again = launch(m);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->auth_secret, first->auth_secret);
    EXPECT_EQ(again->device_id, first->device_id);
    // Later launches find vemtra.db, treat the installation as existing and return the saved
    // identity; the unchanged tree shows nothing is rewritten.
    EXPECT_EQ(tree_snapshot(m.tmp.path()), after_first);
  }
}

TEST(FirstLaunch, OneThatStoppedBeforeTheDatabaseRefusesEveryLaterLaunch) {
  Machine m;
  // With stop_before_database set, the launch leaves the secret, the device id and the media
  // layout, but no vemtra.db.
  ASSERT_TRUE(launch(m, true));
  const auto after_first = tree_snapshot(m.tmp.path());
  for (int i = 0; i < 2; ++i) {
    auto again = launch(m);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), IoErrorKind::InvalidData);
    // The refusal repeats on each attempt and changes nothing, so it does not clear itself.
    EXPECT_EQ(again.error().text(), std::string(expected::kDatabaseMissing) + std::string(expected::kDatabasePreserve) +
                                        os::display_path(m.data));
    EXPECT_EQ(tree_snapshot(m.tmp.path()), after_first);
  }
}

TEST(FirstLaunch, AnExistingInstallationMissingItsIdentityIsRefusedUntouched) {
  Machine m;
  ASSERT_TRUE(launch(m));
  fs::remove(m.data / "device-id.txt");
  const auto before = tree_snapshot(m.tmp.path());
  auto again = launch(m);
  ASSERT_FALSE(again);
  // A missing identity file keeps the NotFound kind, unlike the InvalidData database refusals, and
  // its text names the file between the two fixed parts.
  EXPECT_EQ(again.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(again.error().text(), std::string(expected::kSavedIdentityBefore) + "device-id.txt" +
                                      std::string(expected::kSavedIdentityAfter) + os::display_path(m.data));
  EXPECT_EQ(tree_snapshot(m.tmp.path()), before);
}

}  // namespace
}  // namespace vemtra::local_startup
