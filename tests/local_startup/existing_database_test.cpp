/*
 * Tests check_existing_database on the roaming and local per-user folders. It answers true for an
 * existing installation, false for a fresh one, or an InvalidData refusal: one of three sentences,
 * then the preserve text and the data folder. A non-empty vemtra.db means existing. A missing one
 * is fresh only when nothing else is saved, and a folder that cannot be read or listed is refused,
 * never taken as fresh. Each case builds a new temporary tree, and a snapshot taken before and
 * after shows the check wrote nothing.
 */
#include "local_startup/existing_database.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "local_startup/expected_texts.hpp"
#include "os/fs.hpp"
#include "os/path_text.hpp"
#include "os/testing/unreadable_file.hpp"
#include "testing/links.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

using testing::TempFolder;
using testing::tree_snapshot;
using testing::write_file;
namespace fs = std::filesystem;

constexpr bool kWindowsSyntax = fs::path::preferred_separator == '\\';

// Members initialise in declaration order, so tmp must stay first and roaming must come before
// data; the folders are only paths until a setup creates them.
struct UserFolders {
  TempFolder tmp;
  fs::path roaming = tmp / "roaming";
  fs::path local = tmp / "local";
  fs::path data = roaming / "data";
  IoResult<bool> check() const { return check_existing_database(roaming, local); }
};

std::string database_message(std::string_view sentence, const fs::path& data_dir) {
  return std::string(sentence) + std::string(expected::kDatabasePreserve) + os::display_path(data_dir);
}

// Every refusal must have kind InvalidData and the full text, so a one-byte drift in the program's
// wording fails here.
void expect_refusal(const UserFolders& f, const IoResult<bool>& result, std::string_view sentence) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(result.error().text(), database_message(sentence, f.data));
}

using Setup = std::function<void(const UserFolders&)>;
struct Case {
  const char* what;
  Setup setup;
  std::string_view refusal;  // empty: no refusal
  bool existing = false;
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserFolders f;
    c.setup(f);
    // Comparing snapshots taken before and after shows the check creates, changes and removes
    // nothing, even when it refuses.
    const auto before = tree_snapshot(f.tmp.path());
    auto result = f.check();
    if (c.refusal.empty()) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, c.existing);
    } else {
      expect_refusal(f, result, c.refusal);
    }
    EXPECT_EQ(tree_snapshot(f.tmp.path()), before);
  }
}

// Only the type and size of vemtra.db matter: one byte of any content counts, and missing identity
// files or a WebView profile make no difference; an empty file or a folder of that name is
// invalid.
TEST(CheckExistingDatabase, ANonEmptyDatabaseFileIsAnExistingInstallation) {
  run_cases({
      {"one byte", [](const UserFolders& f) { fs::create_directories(f.data); write_file(f.data / "vemtra.db", "x"); },
       {}, true},
      {"identity files missing beside it",
       [](const UserFolders& f) {
         fs::create_directories(f.data);
         write_file(f.data / "vemtra.db", "SQLite format 3");
         fs::create_directories(f.local / "EBWebView");
       },
       {}, true},
      {"empty", [](const UserFolders& f) { fs::create_directories(f.data); write_file(f.data / "vemtra.db", ""); },
       expected::kDatabaseInvalid},
      {"a folder", [](const UserFolders& f) { fs::create_directories(f.data / "vemtra.db"); },
       expected::kDatabaseInvalid},
  });
}

// A link is refused as invalid even when its target is a good database.
TEST(CheckExistingDatabase, ALinkToAGoodDatabaseIsRefused) {
  UserFolders f;
  fs::create_directories(f.data);
  write_file(f.tmp / "elsewhere.db", "SQLite format 3");
  VEMTRA_SYMLINK_OR_SKIP(f.tmp / "elsewhere.db", f.data / "vemtra.db", false);
  expect_refusal(f, f.check(), expected::kDatabaseInvalid);
}

TEST(CheckExistingDatabase, ADatabaseWhoseStatusCannotBeReadIsRefused) {
  UserFolders f;
  if (kWindowsSyntax) {
    // A name Windows cannot open at all.
    f.roaming = f.tmp / "bad?name";
    f.data = f.roaming / "data";
  } else {
    // A link loop: the status read fails with ELOOP.
    fs::create_directories(f.roaming);
    VEMTRA_SYMLINK_OR_SKIP(f.data, f.data, true);
  }
  // In both setups the failure is in reading the status, so the refusal uses the unreadable
  // sentence, not the missing one.
  expect_refusal(f, f.check(), expected::kDatabaseUnreadable);
}

// A missing database is fresh only when both folders are missing or empty, apart from one empty
// data folder in roaming; any other entry, a file where a folder belongs, or an empty data folder
// in local counts as saved data.
TEST(CheckExistingDatabase, AMissingDatabaseIsFreshOnlyWhenNothingIsSaved) {
  run_cases({
      {"both per-user folders missing", [](const UserFolders&) {}, {}, false},
      {"both empty", [](const UserFolders& f) { fs::create_directory(f.roaming); fs::create_directory(f.local); },
       {}, false},
      {"roaming holds only an empty data folder", [](const UserFolders& f) { fs::create_directories(f.data); },
       {}, false},
      {"startup.log in data",
       [](const UserFolders& f) { fs::create_directories(f.data); write_file(f.data / "startup.log", "x\n"); },
       expected::kDatabaseMissing},
      {"media layout in data", [](const UserFolders& f) { fs::create_directories(f.data / "media-v1"); },
       expected::kDatabaseMissing},
      {"identity file in data",
       [](const UserFolders& f) { fs::create_directories(f.data); write_file(f.data / "device-id.txt", ""); },
       expected::kDatabaseMissing},
      {"a file named data", [](const UserFolders& f) { fs::create_directory(f.roaming); write_file(f.data, ""); },
       expected::kDatabaseMissing},
      {"another entry beside data",
       [](const UserFolders& f) { fs::create_directories(f.data); write_file(f.roaming / "notes.txt", ""); },
       expected::kDatabaseMissing},
      {"roaming is a file", [](const UserFolders& f) { write_file(f.roaming, ""); }, expected::kDatabaseMissing},
      {"a WebView profile in local", [](const UserFolders& f) { fs::create_directories(f.local / "EBWebView"); },
       expected::kDatabaseMissing},
      {"an empty data folder in local", [](const UserFolders& f) { fs::create_directories(f.local / "data"); },
       expected::kDatabaseMissing},
  });
}

TEST(CheckExistingDatabase, ADataFolderInOtherLetterCaseIsSavedData) {
  UserFolders f;
  // Also where the file system ignores case: the listing gives the name as stored.
  fs::create_directories(f.roaming / "Data");
  // Names compare exactly, so Data is not the allowed data folder and counts as saved data.
  expect_refusal(f, f.check(), expected::kDatabaseMissing);
}

TEST(CheckExistingDatabase, LocalTheSameFolderAsRoamingIsExaminedOnce) {
  UserFolders f;
  fs::create_directories(f.data);
  // A trailing separator, and on Windows a flipped drive-letter case, make the same folder a
  // different text; XOR with 0x20 swaps ASCII case, for example C (0x43) to c (0x63).
  std::string same = os::display_path(f.roaming) + (kWindowsSyntax ? "\\" : "/");
  if (kWindowsSyntax) same[0] = static_cast<char>(same[0] ^ 0x20);  // other drive-letter case
  // Examined as a separate folder, the data folder in it would count as saved data.
  auto result = check_existing_database(f.roaming, os::path_from_utf8(same));
  ASSERT_TRUE(result) << result.error().text();
  // Examined once as roaming, the empty data folder is allowed, so the result is a fresh
  // installation.
  EXPECT_FALSE(*result);
}

TEST(CheckExistingDatabase, AFolderThatCannotBeListedIsSavedDataNeverAFreshInstallation) {
  struct Unlistable {
    const char* what;
    fs::path UserFolders::*folder;  // made empty; the one that cannot be listed
    // examined is the folder handed to dir_holds_no_saved_data and allow_data_folder is its second
    // argument; for the data folder the examined folder is its parent, roaming.
    fs::path UserFolders::*examined;
    bool allow_data_folder;
  };
  const Unlistable cases[] = {
      {"the roaming folder", &UserFolders::roaming, &UserFolders::roaming, true},
      {"the empty data folder in roaming", &UserFolders::data, &UserFolders::roaming, true},
      {"the local folder", &UserFolders::local, &UserFolders::local, false},
  };
  for (const Unlistable& c : cases) {
    SCOPED_TRACE(c.what);
    UserFolders f;
    const fs::path& held = f.*c.folder;
    fs::create_directories(held);
    // Before the folder is made unlistable, the same empty folders count as fresh, so the later
    // refusal can come only from the failed listing.
    ASSERT_EQ(f.check(), false) << "listed, the folders are a fresh installation";
    const std::string refusal = database_message(expected::kDatabaseMissing, f.data);
    // Its entry is seen; only its listing fails, and that failure is returned, not judged.
    auto refused = os::testing::run_while_unlistable(held, [&] {
      const auto result = f.check();
      return os::read_entry_status(held).has_value() && !os::list_entries(held).has_value() &&
             !dir_holds_no_saved_data(f.*c.examined, c.allow_data_folder).has_value() && !result &&
             result.error().kind() == IoErrorKind::InvalidData && result.error().text() == refusal;
    });
    ASSERT_TRUE(refused) << refused.error().text();
    EXPECT_TRUE(*refused) << "refused with the saved-data sentence";
  }
}

// A missing folder counts as nothing saved; an empty data folder counts as nothing saved only when
// the second argument allows it; a file inside that data folder is saved data even when the data
// folder is allowed.
TEST(DirHoldsNoSavedData, AnswersForMissingEmptyAndFilledFolders) {
  TempFolder tmp;
  EXPECT_EQ(dir_holds_no_saved_data(tmp / "missing", false), true);
  fs::create_directories(tmp / "a" / "data");
  EXPECT_EQ(dir_holds_no_saved_data(tmp / "a", true), true);
  EXPECT_EQ(dir_holds_no_saved_data(tmp / "a", false), false);
  write_file(tmp / "a" / "data" / "x", "");
  EXPECT_EQ(dir_holds_no_saved_data(tmp / "a", true), false);
}

}  // namespace
}  // namespace vemtra::local_startup
