/*
 * Tests for copying the seed database to the user's database file and for the check that runs
 * before the copy. detail::copy_seed_with reports the running byte count after each piece. The
 * tests use those reports to check the piece size and to change the seed in the middle of a copy.
 * An empty, missing or unreadable seed creates no database, and an existing database is never
 * touched. check_seed_copyable must fail with the same kind and text as the copy.
 */
#include "local_startup/seed_copy.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "local_startup/expected_texts.hpp"
#include "os/file.hpp"
#include "os/testing/unreadable_file.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::tree_snapshot;
using testing::write_file;
namespace fs = std::filesystem;

std::string seed_bytes(std::size_t n) {
  std::string out(n, '\0');
  // Values stay below 251 and neighbouring bytes always differ. Since 251 does not divide 8192,
  // each piece starts at a different point of the pattern.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

TEST(CopySeed, MakesAnExactCopyInPiecesOf8192Bytes) {
  TempFolder tmp;
  const std::string seed = seed_bytes(20000);
  write_file(tmp / "desktop-seed.db", seed);
  std::vector<std::uint64_t> progress;
  auto result = detail::copy_seed_with(tmp / "desktop-seed.db", tmp / "vemtra.db",
                                       [&](std::uint64_t copied) { progress.push_back(copied); });
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(read_file(tmp / "vemtra.db"), seed);
  // Counts are cumulative: 20000 bytes give two full pieces of 8192 (8192, then 16384) and a last
  // piece of 3616.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{8192, 16384, 20000}));

  fs::remove(tmp / "vemtra.db");
  // The public copy_seed gives the same copy without a progress callback. The first copy is
  // removed because an existing database is refused.
  ASSERT_TRUE(copy_seed(tmp / "desktop-seed.db", tmp / "vemtra.db"));
  EXPECT_EQ(read_file(tmp / "vemtra.db"), seed);
}

TEST(CopySeed, AnEmptyOrMissingSeedCreatesNoDatabase) {
  TempFolder tmp;
  write_file(tmp / "empty.db", "");
  auto empty = copy_seed(tmp / "empty.db", tmp / "vemtra.db");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), IoErrorKind::InvalidData);
  // An empty seed is InvalidData with a fixed text, and no empty database is left behind.
  EXPECT_EQ(empty.error().text(), expected::kSeedEmpty);
  EXPECT_FALSE(fs::exists(tmp / "vemtra.db"));

  auto missing = copy_seed(tmp / "missing.db", tmp / "vemtra.db");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  // A missing seed keeps the system's own message, with the OS error code appended in the form "
  // (os error …)".
  EXPECT_TRUE(missing.error().text().ends_with(")"));
  EXPECT_NE(missing.error().text().find(" (os error "), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp / "vemtra.db"));

  fs::create_directory(tmp / "folder.db");
  // A folder as the seed also fails; only the absence of a database is checked here.
  EXPECT_FALSE(copy_seed(tmp / "folder.db", tmp / "vemtra.db"));
  EXPECT_FALSE(fs::exists(tmp / "vemtra.db"));
}

TEST(CopySeed, AnUnreadableSeedIsReportedAsTheSystemSaysIt) {
  TempFolder tmp;
  write_file(tmp / "desktop-seed.db", seed_bytes(100));
  auto reported = os::testing::run_while_unreadable(tmp / "desktop-seed.db", [&] {
    auto result = copy_seed(tmp / "desktop-seed.db", tmp / "vemtra.db");
    return !result && result.error().kind() != IoErrorKind::NotFound &&
           result.error().text().find(" (os error ") != std::string::npos;
  });
  ASSERT_TRUE(reported) << reported.error().text();
  EXPECT_TRUE(*reported);
  EXPECT_FALSE(fs::exists(tmp / "vemtra.db"));
}

// The check before a fresh installation creates anything: it refuses a seed
// exactly as the copy would, and creates nothing.
TEST(CheckSeedCopyable, RefusesWhatTheCopyWouldRefuseAtOpeningTheSeed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool unreadable = false;
  };
  const Case cases[] = {
      {"empty", [](const fs::path& seed) { write_file(seed, ""); }},
      {"missing", [](const fs::path&) {}},
      {"a folder", [](const fs::path& seed) { fs::create_directory(seed); }},
      {"unreadable", [](const fs::path& seed) { write_file(seed, seed_bytes(100)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const auto seed = tmp / "desktop-seed.db";
    c.make(seed);
    const auto before = tree_snapshot(tmp.path());
    // Both calls run on the same prepared seed, and the check must give exactly the copy's error
    // kind and text.
    const auto agree = [&] {
      auto checked = check_seed_copyable(seed);
      auto copied = copy_seed(seed, tmp / "vemtra.db");
      return !checked && !copied && checked.error().kind() == copied.error().kind() &&
             checked.error().text() == copied.error().text();
    };
    if (c.unreadable) {
      auto agreed = os::testing::run_while_unreadable(seed, agree);
      ASSERT_TRUE(agreed) << agreed.error().text();
      EXPECT_TRUE(*agreed);
    } else {
      EXPECT_TRUE(agree());
    }
    EXPECT_EQ(tree_snapshot(tmp.path()), before);
  }
  TempFolder tmp;
  write_file(tmp / "desktop-seed.db", seed_bytes(100));
  // A readable, non-empty seed passes, and the check alone creates no database.
  EXPECT_TRUE(check_seed_copyable(tmp / "desktop-seed.db"));
  EXPECT_FALSE(fs::exists(tmp / "vemtra.db"));
}

TEST(CopySeed, NeverTouchesAnExistingDatabase) {
  TempFolder tmp;
  write_file(tmp / "desktop-seed.db", seed_bytes(100));
  write_file(tmp / "vemtra.db", "the user's records");
  const auto before = tree_snapshot(tmp.path());
  auto result = copy_seed(tmp / "desktop-seed.db", tmp / "vemtra.db");
  ASSERT_FALSE(result);
  // An existing database gives AlreadyExists, and the snapshot proves it was neither changed nor
  // replaced.
  EXPECT_EQ(result.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(tree_snapshot(tmp.path()), before);
}

TEST(CopySeed, ASeedThatGrowsDuringTheCopyIsReportedAndTheCopyStays) {
  TempFolder tmp;
  const std::string seed = seed_bytes(10000);
  write_file(tmp / "desktop-seed.db", seed);
  bool grown = false;
  // Appends 4 bytes to the seed once, after the first progress report, while the copy is still
  // running.
  auto grow_once = [&](std::uint64_t) {
    if (grown) return;
    grown = true;
    auto file = os::open_for_append(tmp / "desktop-seed.db");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("more"));
  };
  auto result = detail::copy_seed_with(tmp / "desktop-seed.db", tmp / "vemtra.db", grow_once);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(result.error().text(), expected::kSeedChanged);
  // The copy reads on to the new end, so the database holds all 10004 bytes and stays in place
  // even though the result is an error.
  EXPECT_EQ(read_file(tmp / "vemtra.db"), seed + "more");
}

}  // namespace
}  // namespace vemtra::local_startup
