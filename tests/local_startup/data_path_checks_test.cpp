/*
 * Tests check_dir_path, which accepts only a strict absolute local folder path, walks its levels
 * from the top, refuses any level that is not a plain directory, and creates missing levels when
 * its second argument is true. detail::check_dir_path_with takes the creating function as a
 * parameter, so tests can record each level or imitate a race. check_well_known_file accepts an
 * absent file or a readable regular file with one link. Every refusal has the same kind and text,
 * checked by expect_media_refusal.
 */
#include "local_startup/data_path_checks.hpp"

#include <gtest/gtest.h>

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

// True where the native separator is a backslash, that is, with Windows path syntax; this turns on
// the Windows-only spellings below.
constexpr bool kWindowsSyntax = fs::path::preferred_separator == '\\';

void expect_media_refusal(const IoResult<void>& result) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(result.error().text(), expected::kPersistentMedia);
  // The text length is pinned at 242 as well, so any change to the shared message shows here.
  EXPECT_EQ(result.error().text().size(), 242u);
}

// The text of a path with "/" in place of every native separator.
fs::path with_slashes(const fs::path& path) {
  // native() is wide on Windows and narrow on POSIX, so the comparison uses path::value_type.
  auto text = path.native();
  for (auto& c : text) {
    if (c == fs::path::value_type('\\')) c = fs::path::value_type('/');
  }
  return fs::path(text);
}

// Builds a path from UTF-8 text, so that raw spellings such as device or verbatim prefixes can be
// given.
fs::path from_text(std::string_view text) { return os::path_from_utf8(text); }

TEST(CheckDirPath, AcceptsExistingFoldersAndCreatesMissingLevelsTopFirst) {
  TempFolder tmp;
  fs::create_directory(tmp / "a");
  // With false, nothing may be created and an existing folder simply passes.
  EXPECT_TRUE(check_dir_path(tmp / "a", false));

  std::vector<fs::path> created;
  // Records each level before making it, which shows that the existing tmp/a is not made again and
  // that b comes before c.
  auto recording = [&](const fs::path& level) {
    created.push_back(level);
    return os::create_directory(level);
  };
  ASSERT_TRUE(detail::check_dir_path_with(tmp / "a" / "b" / "c", true, recording));
  const std::vector<fs::path> expected = {tmp / "a" / "b", tmp / "a" / "b" / "c"};
  EXPECT_EQ(created, expected);
  EXPECT_TRUE(check_dir_path(tmp / "a" / "b" / "c", false));
}

// A trailing separator is accepted on an existing folder, but it does not turn a missing folder
// into an accepted one; the root alone passes.
TEST(CheckDirPath, TrailingSeparatorsAndTheRootAlone) {
  TempFolder tmp;
  fs::create_directory(tmp / "a");
  fs::path trailing = tmp / "a";
  trailing += fs::path::preferred_separator;
  EXPECT_TRUE(check_dir_path(trailing, false));
  fs::path missing = tmp / "missing";
  missing += fs::path::preferred_separator;
  expect_media_refusal(check_dir_path(missing, false));
  EXPECT_TRUE(check_dir_path(tmp.path().root_path(), false));
}

// Every path is refused with creation allowed, yet nothing appears on disk: relative paths, ".."
// levels and a colon in a name, plus the Windows forms below.
TEST(CheckDirPath, RefusesPathsThatAreNotStrictLocalPathsBeforeTouchingTheDisk) {
  TempFolder tmp;
  // Saved so the test can confirm that the relative path was not created under the working
  // directory.
  const fs::path relative_base = fs::current_path();
  const auto before = tree_snapshot(tmp.path());
  const fs::path tmp_text = tmp.path();
  std::vector<fs::path> refused = {
      from_text("relative-vemtra-test/x"),
      tmp / "new" / ".." / "other",
      tmp / ".." / tmp.path().filename() / "new",
      tmp / "name:stream",
  };
  // The Windows-only spellings are drive-relative, rooted without a drive, UNC, device, volume and
  // verbatim forms with "." or "/".
  if (kWindowsSyntax) {
    const std::string full = os::display_path(tmp_text);                  // C:\...\vemtra-test-...
    const std::string drive = os::display_path(tmp_text.root_name());     // C:
    const std::string rest = os::display_path(tmp_text.relative_path());  // users\...
    for (const std::string& text : {
             drive + rest + "\\drive-relative",
             "\\" + rest + "\\rooted-without-drive",
             std::string("\\\\server\\share\\x"),
             std::string("\\\\?\\UNC\\server\\share\\x"),
             "\\\\.\\" + full + "\\device",
             std::string("\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x"),
             "\\\\?\\" + full + "\\.\\dot",
             "\\\\?\\" + full + "/slash",
         }) {
      refused.push_back(from_text(text));
    }
  }
  for (const auto& path : refused) {
    SCOPED_TRACE(os::display_path(path));
    // Creation is allowed here, so the refusal has to come before any level is made.
    expect_media_refusal(check_dir_path(path, true));
  }
  EXPECT_EQ(tree_snapshot(tmp.path()), before);
  EXPECT_FALSE(fs::exists(relative_base / "relative-vemtra-test"));
}

// "." levels are dropped, so the folder is made as tmp/new.
TEST(CheckDirPath, DropsDotComponentsOfThePlainForm) {
  TempFolder tmp;
  EXPECT_TRUE(check_dir_path(tmp / "." / "new" / ".", true));
  EXPECT_TRUE(fs::is_directory(tmp / "new"));
}

// Windows: "/" between the folders, and the verbatim drive form. POSIX:
// repeated separators. Levels are examined and made in the native form.
TEST(CheckDirPath, OtherSpellingsOfAGoodPathAreJudgedAlike) {
  // Only b is missing, so exactly one level must be created, and it is given in native form
  // whatever the spelling.
  TempFolder tmp;
  fs::create_directory(tmp / "a");
  const fs::path spelled = kWindowsSyntax ? with_slashes(tmp / "a" / "b")
                                          : from_text(os::display_path(tmp.path()) + "//a///b//");
  std::vector<fs::path> created;
  auto recording = [&](const fs::path& level) {
    created.push_back(level);
    return os::create_directory(level);
  };
  ASSERT_TRUE(detail::check_dir_path_with(spelled, true, recording));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].native(), (tmp / "a" / "b").native());
  if (kWindowsSyntax) {
    // The verbatim drive form of an existing folder is accepted.
    EXPECT_TRUE(check_dir_path(from_text("\\\\?\\" + os::display_path(tmp / "a" / "b")), false));
  }
}

// A file is refused both as the last level and as a middle level; a missing middle level is
// refused without creation when creation is off.
TEST(CheckDirPath, RefusesLevelsThatAreNoPlainDirectory) {
  TempFolder tmp;
  write_file(tmp / "file", "x");
  expect_media_refusal(check_dir_path(tmp / "file", false));
  expect_media_refusal(check_dir_path(tmp / "file" / "below", true));

  const auto before = tree_snapshot(tmp.path());
  expect_media_refusal(check_dir_path(tmp / "missing" / "below", false));
  EXPECT_EQ(tree_snapshot(tmp.path()), before);
}

// A link is refused even when its target is a good folder, and with creation on nothing is made
// through it.
TEST(CheckDirPath, RefusesADirectoryLinkEvenToAGoodFolder) {
  TempFolder tmp;
  fs::create_directory(tmp / "good");
  VEMTRA_SYMLINK_OR_SKIP(tmp / "good", tmp / "link", true);
  expect_media_refusal(check_dir_path(tmp / "link", false));
  expect_media_refusal(check_dir_path(tmp / "link" / "below", true));
  EXPECT_FALSE(fs::exists(tmp / "good" / "below"));
}

// If creation fails because a folder already exists, the level is accepted; a file in its place or
// any other failure gives the media refusal.
TEST(CheckDirPath, ALevelMadeByAnotherProcessMeanwhileIsAccepted) {
  TempFolder tmp;
  auto other_process_first = [](const fs::path& level) {
    fs::create_directory(level);
    return os::create_directory(level);  // now fails with AlreadyExists
  };
  EXPECT_TRUE(detail::check_dir_path_with(tmp / "raced", true, other_process_first));

  auto other_process_makes_a_file = [](const fs::path& level) {
    write_file(level, "");
    return os::create_directory(level);
  };
  expect_media_refusal(detail::check_dir_path_with(tmp / "file-raced", true, other_process_makes_a_file));

  auto creation_fails = [](const fs::path&) -> IoResult<void> {
    // A PermissionDenied failure still comes back as the InvalidData media refusal, not as the
    // creator's own error.
    return io_error(IoErrorKind::PermissionDenied, "denied");
  };
  expect_media_refusal(detail::check_dir_path_with(tmp / "denied", true, creation_fails));
}

// An absent file and an empty single-link regular file both pass.
TEST(CheckWellKnownFile, AcceptsAnAbsentOrSingleLinkRegularFile) {
  TempFolder tmp;
  EXPECT_TRUE(check_well_known_file(tmp / "absent.txt"));
  write_file(tmp / "empty.txt", "");
  EXPECT_TRUE(check_well_known_file(tmp / "empty.txt"));
}

TEST(CheckWellKnownFile, RefusesHardLinksAndFolders) {
  TempFolder tmp;
  write_file(tmp / "a.txt", "x");
  // The second name raises the link count to 2, which is refused.
  fs::create_hard_link(tmp / "a.txt", tmp / "second-name");
  expect_media_refusal(check_well_known_file(tmp / "a.txt"));
  fs::create_directory(tmp / "folder.txt");
  expect_media_refusal(check_well_known_file(tmp / "folder.txt"));
}

TEST(CheckWellKnownFile, RefusesAFileThatCannotBeOpenedForReading) {
  TempFolder tmp;
  write_file(tmp / "held.txt", "x");
  // The outer result fails only if the file could not be made unreadable; the lambda is true when
  // the entry is still there and the check refused it with the media text.
  auto refused = os::testing::run_while_unreadable(tmp / "held.txt", [&] {
    auto result = check_well_known_file(tmp / "held.txt");
    return os::read_entry_status(tmp / "held.txt").has_value() && !result &&
           result.error().text() == expected::kPersistentMedia;
  });
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_TRUE(*refused);
  // Once the file is readable again, the same check passes.
  EXPECT_TRUE(check_well_known_file(tmp / "held.txt"));
}

TEST(CheckWellKnownFile, RefusesALinkToAGoodFile) {
  TempFolder tmp;
  write_file(tmp / "good.txt", "x");
  // A link is refused even though it points to a good regular file.
  VEMTRA_SYMLINK_OR_SKIP(tmp / "good.txt", tmp / "link.txt", false);
  expect_media_refusal(check_well_known_file(tmp / "link.txt"));
}

}  // namespace
}  // namespace vemtra::local_startup
