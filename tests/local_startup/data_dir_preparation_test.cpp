/*
 * Tests prepare_data_dir against a temporary installation folder, its desktop-server folder and a
 * separate data folder. A fresh launch (fresh true) writes the marker file and the media-v1/public
 * and media-v1/private folders, and a later launch (fresh false) only verifies them. Each refusal
 * is checked for the same shape: IoErrorKind::InvalidData with the expected::kPersistentMedia
 * text. tree_snapshot taken before and after shows that a refused call leaves the disk unchanged.
 * Table cases go through expect_refused_unchanged, and check_legacy_upload_dir is tested on its
 * own at the end.
 */
#include "local_startup/data_dir_preparation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "local_startup/expected_texts.hpp"
#include "os/path_text.hpp"
#include "testing/links.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

using testing::TempFolder;
using testing::tree_snapshot;
using testing::write_file;
namespace fs = std::filesystem;

// The marker has three LF-ended lines of 24, 23 and 25 bytes, 72 in all, which is the size=72 the
// snapshot below expects.
constexpr std::string_view kMarker =
    "vemtra-desktop-media:v1\npublic=media-v1/public\nprivate=media-v1/private\n";

// An installation folder with its server folder beside a per-user data folder.
struct Installation {
  // tmp must stay the first member, because the members below are initialised from it in
  // declaration order.
  TempFolder tmp;
  fs::path install = tmp / "install";
  fs::path server = install / "desktop-server";
  // data lies beside install and not inside it, so the separation rules accept this layout.
  fs::path data = tmp / "roaming" / "data";

  // Only the bare folders are made: no media layout, and no public or upload folders in the server
  // folder.
  Installation() {
    fs::create_directories(server);
    fs::create_directories(data);
  }
  // fresh true stands for a first launch that creates the layout; false stands for an existing
  // installation whose layout is only verified.
  IoResult<fs::path> prepare(bool fresh) const { return prepare_data_dir(data, server, fresh); }
  // An existing installation's intact layout, made as a first launch makes it.
  void lay_out_media() const { ASSERT_TRUE(prepare(true)); }
};

// ASSERT_FALSE returns from this helper before error() is read, so a success is reported without
// touching an absent error.
void expect_media_refusal(const IoResult<fs::path>& result) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(result.error().text(), expected::kPersistentMedia);
}

// The snapshot must list exactly the marker and the three folders; any other entry under data
// makes this fail.
TEST(PrepareDataDir, AFreshInstallationGetsExactlyTheMediaLayout) {
  Installation app;
  auto result = app.prepare(true);
  ASSERT_TRUE(result) << result.error().text();
  // The path handed back is the data folder the caller passed in.
  EXPECT_EQ(result->native(), app.data.native());
  EXPECT_EQ(tree_snapshot(app.data),
            "media-layout-v1.txt file links=1 size=72 [" + std::string(kMarker) + "]\n"
            "media-v1 dir\n" +
                os::display_path(fs::path("media-v1") / "private") + " dir\n" +
                os::display_path(fs::path("media-v1") / "public") + " dir\n");
  // The next launch only verifies it.
  EXPECT_TRUE(app.prepare(false));
  // Verifying leaves the marker's bytes as they were.
  EXPECT_EQ(testing::read_file(app.data / "media-layout-v1.txt"), kMarker);
}

// A trailing separator survives into the result, which is compared in native form, so the path is
// not normalised.
TEST(PrepareDataDir, ReturnsTheDataFolderAsGivenNotItsCanonicalForm) {
  Installation app;
  fs::path spelled = app.data;
  spelled += fs::path::preferred_separator;
  auto result = prepare_data_dir(spelled, app.server, true);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->native(), spelled.native());
}

// Without fresh, a data folder with no layout at all is refused, and the whole temp tree,
// including install, stays as it was.
TEST(PrepareDataDir, AnExistingInstallationIsNeverGivenAMissingLayout) {
  Installation app;
  const auto before = tree_snapshot(app.tmp.path());
  expect_media_refusal(app.prepare(false));
  EXPECT_EQ(tree_snapshot(app.tmp.path()), before);
}

using Setup = std::function<void(const Installation&)>;
// what labels the case in failure traces; setup changes the disk after the Installation exists and
// before prepare runs.
struct Case {
  const char* what;
  Setup setup;
};

// Runs each case on an existing installation with an intact layout and
// expects a refusal that changes nothing on disk.
void expect_refused_unchanged(const std::vector<Case>& cases, bool fresh) {
  // Each case builds its own Installation, so no case can see what another one made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation app;
    // With fresh true the layout is not laid out first, so setup acts on the bare folders.
    if (!fresh) app.lay_out_media();
    c.setup(app);
    // The snapshot is taken after setup, so only changes made by prepare itself would differ.
    const auto before = tree_snapshot(app.tmp.path());
    expect_media_refusal(app.prepare(fresh));
    EXPECT_EQ(tree_snapshot(app.tmp.path()), before);
  }
}

// Each well-known file may be absent, but if present it must be a regular file with a link count
// of one.
TEST(PrepareDataDir, RefusesWellKnownFilesThatAreNoSingleLinkRegularFile) {
  expect_refused_unchanged(
      {
          {"vemtra.db-wal with a second hard link",
           [](const Installation& a) {
             write_file(a.data / "vemtra.db-wal", "wal");
             // The second name lies outside data, which still raises the link count of the WAL
             // file to 2.
             fs::create_hard_link(a.data / "vemtra.db-wal", a.tmp / "elsewhere");
           }},
          {"server.log is a folder", [](const Installation& a) { fs::create_directory(a.data / "server.log"); }},
          {"the marker has a second hard link",
           [](const Installation& a) { fs::create_hard_link(a.data / "media-layout-v1.txt", a.tmp / "copy"); }},
      },
      false);
}

TEST(PrepareDataDir, RefusesAWellKnownFileThatIsALink) {
  Installation app;
  app.lay_out_media();
  // The link target exists, so the refusal comes from server.log being a link and not from it
  // dangling.
  write_file(app.tmp / "log", "");
  VEMTRA_SYMLINK_OR_SKIP(app.tmp / "log", app.data / "server.log", false);
  const auto before = tree_snapshot(app.tmp.path());
  expect_media_refusal(app.prepare(false));
  EXPECT_EQ(tree_snapshot(app.tmp.path()), before);
}

// The marker counts as a well-known file and passes as a single-link regular file; the other
// well-known files are simply absent.
TEST(PrepareDataDir, PassesWhenOnlyTheMarkerOfTheWellKnownFilesExists) {
  Installation app;
  app.lay_out_media();
  EXPECT_TRUE(app.prepare(false));
}

// Being inside is judged by whole path components: the sibling whose name starts with "install" is
// accepted.
TEST(PrepareDataDir, KeepsTheDataFolderAndTheInstallationApart) {
  struct SeparationCase {
    const char* what;
    fs::path data;
    bool accepted;
  };
  Installation app;
  // These folders exist, so the refusals below cannot come from a missing path.
  fs::create_directories(app.install / "data");
  fs::create_directories(app.tmp / "install-data");
  const std::vector<SeparationCase> cases = {
      {"data folder is the installation folder", app.install, false},
      {"data folder inside the installation folder", app.install / "data", false},
      {"data folder is the server folder", app.server, false},
      {"sibling whose name begins with the installation's", app.tmp / "install-data", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = prepare_data_dir(c.data, app.server, true);
    if (c.accepted) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      expect_media_refusal(result);
      // A refused folder must not gain a media-v1 entry.
      EXPECT_FALSE(fs::exists(c.data / "media-v1"));
    }
  }
}

// The server folder must not lie inside data, must have a parent, and must exist.
TEST(PrepareDataDir, RefusesAServerFolderInsideTheDataFolderOrWithoutParent) {
  Installation app;
  const fs::path inner = app.data / "app" / "desktop-server";
  fs::create_directories(inner);
  expect_media_refusal(prepare_data_dir(app.data, inner, true));
  // The root of the temp folder's path has no parent folder, so it counts as a server folder
  // without parent.
  expect_media_refusal(prepare_data_dir(app.data, app.tmp.path().root_path(), true));
  expect_media_refusal(prepare_data_dir(app.data, app.install / "missing", true));
  EXPECT_FALSE(fs::exists(app.data / "media-v1"));
}

// Even though the link points to a good data folder, it is refused and nothing appears in the
// target.
TEST(PrepareDataDir, RefusesADataFolderReachedThroughALink) {
  Installation app;
  VEMTRA_SYMLINK_OR_SKIP(app.data, app.tmp / "linked-data", true);
  expect_media_refusal(prepare_data_dir(app.tmp / "linked-data", app.server, true));
  EXPECT_FALSE(fs::exists(app.data / "media-v1"));
}

// On a fresh installation, absent or empty upload folders are accepted, and so is one empty
// .gitkeep, but only in public/uploads.
TEST(PrepareDataDir, AcceptsEmptyUploadFoldersAndALoneEmptyGitkeep) {
  const std::vector<Case> accepted = {
      {"no public folder", [](const Installation&) {}},
      {"public without uploads", [](const Installation& a) { fs::create_directory(a.server / "public"); }},
      {"empty upload folders",
       [](const Installation& a) {
         fs::create_directories(a.server / "public" / "uploads");
         fs::create_directory(a.server / "private-uploads");
       }},
      {"public/uploads with an empty .gitkeep",
       [](const Installation& a) {
         fs::create_directories(a.server / "public" / "uploads");
         write_file(a.server / "public" / "uploads" / ".gitkeep", "");
       }},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.what);
    Installation app;
    c.setup(app);
    auto result = app.prepare(true);
    EXPECT_TRUE(result) << result.error().text();
  }
}

// Anything else in the upload folders is refused: a .gitkeep with content, another spelling of the
// name, a folder of that name, a second entry, any .gitkeep in private-uploads, or public or
// uploads being a file.
TEST(PrepareDataDir, RefusesUploadFoldersThatHoldAnything) {
  // Makes public/uploads and returns its path, so each setup can write straight into it.
  auto uploads = [](const Installation& a) {
    fs::create_directories(a.server / "public" / "uploads");
    return a.server / "public" / "uploads";
  };
  expect_refused_unchanged(
      {
          {".gitkeep of 1 byte", [&](const Installation& a) { write_file(uploads(a) / ".gitkeep", "x"); }},
          {".GITKEEP", [&](const Installation& a) { write_file(uploads(a) / ".GITKEEP", ""); }},
          {"a folder named .gitkeep", [&](const Installation& a) { fs::create_directory(uploads(a) / ".gitkeep"); }},
          {".gitkeep and a second entry",
           [&](const Installation& a) {
             write_file(uploads(a) / ".gitkeep", "");
             write_file(uploads(a) / "photo.png", "png");
           }},
          {"an uploaded file", [&](const Installation& a) { write_file(uploads(a) / "photo.png", "png"); }},
          {"private-uploads with an empty .gitkeep",
           [](const Installation& a) {
             fs::create_directory(a.server / "private-uploads");
             write_file(a.server / "private-uploads" / ".gitkeep", "");
           }},
          {"public is a file", [](const Installation& a) { write_file(a.server / "public", ""); }},
          {"uploads is a file",
           [](const Installation& a) {
             fs::create_directory(a.server / "public");
             write_file(a.server / "public" / "uploads", "");
           }},
      },
      true);
}

// A fresh launch refuses when the marker or media-v1 name is already taken by any kind of entry,
// and it does not replace that entry.
TEST(PrepareDataDir, AFreshInstallationNeverOverwritesAnExistingMediaEntry) {
  expect_refused_unchanged(
      {
          {"marker present", [](const Installation& a) { write_file(a.data / "media-layout-v1.txt", kMarker); }},
          {"marker name taken by a folder",
           [](const Installation& a) { fs::create_directory(a.data / "media-layout-v1.txt"); }},
          {"media-v1 present (made by another launch)",
           [](const Installation& a) { fs::create_directory(a.data / "media-v1"); }},
          {"media-v1 is a file", [](const Installation& a) { write_file(a.data / "media-v1", ""); }},
      },
      true);
}

// An existing layout must match byte for byte and entry for entry; a damaged one is refused and
// nothing is recreated.
TEST(PrepareDataDir, AnExistingLayoutMustBeIntactAndIsNeverRepaired) {
  expect_refused_unchanged(
      {
          {"marker with CRLF line ends (75 bytes)",
           [](const Installation& a) {
             fs::remove(a.data / "media-layout-v1.txt");
             write_file(a.data / "media-layout-v1.txt",
                        "vemtra-desktop-media:v1\r\npublic=media-v1/public\r\nprivate=media-v1/private\r\n");
           }},
          {"marker of 72 bytes with one byte changed",
           [](const Installation& a) {
             std::string changed(kMarker);
             // Changing 'v' to 'V' keeps all 72 bytes, so only a comparison of the content catches
             // it.
             changed[0] = 'V';
             write_file(a.data / "media-layout-v1.txt", changed);
           }},
          {"marker missing", [](const Installation& a) { fs::remove(a.data / "media-layout-v1.txt"); }},
          {"media-v1/private missing", [](const Installation& a) { fs::remove(a.data / "media-v1" / "private"); }},
          {"media-v1/public is a file",
           [](const Installation& a) {
             fs::remove(a.data / "media-v1" / "public");
             write_file(a.data / "media-v1" / "public", "");
           }},
      },
      false);
}

// A lone empty .gitkeep passes only when the second argument is true; the same folder with false
// is refused with the media text.
TEST(CheckLegacyUploadDir, AbsentOrEmptyFoldersPassOnTheirOwn) {
  TempFolder tmp;
  EXPECT_TRUE(check_legacy_upload_dir(tmp / "absent", false));
  fs::create_directory(tmp / "empty");
  EXPECT_TRUE(check_legacy_upload_dir(tmp / "empty", false));
  write_file(tmp / "empty" / ".gitkeep", "");
  EXPECT_TRUE(check_legacy_upload_dir(tmp / "empty", true));
  auto refused = check_legacy_upload_dir(tmp / "empty", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), expected::kPersistentMedia);
}

}  // namespace
}  // namespace vemtra::local_startup
