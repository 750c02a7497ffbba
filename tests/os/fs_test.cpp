/*
 * Tests the os file-system layer against real entries in temp folders: status read without
 * following links, folder listings, canonical paths, one-level and recursive folder creation, and
 * tree removal. A status exposes attribute bits, a reparse tag, a size and a link count, which the
 * tests compare with what std::filesystem created. Failures are errors with a kind, and a missing
 * path gives NotFound in every call shown.
 */
#include "os/fs.hpp"

#include <gtest/gtest.h>

#include <set>

#include "os/file.hpp"
#include "os/testing/unreadable_file.hpp"
#include "testing/links.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::os {
namespace {

using vemtra::testing::TempFolder;
using vemtra::testing::write_file;

TEST(ReadEntryStatus, ShowsFilesFoldersAndLinkCounts) {
  TempFolder tmp;
  write_file(tmp / "a.txt", "hello");
  std::filesystem::create_directory(tmp / "dir");

  auto file = read_entry_status(tmp / "a.txt");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_FALSE(file->has(kFileAttributeDirectory));
  EXPECT_FALSE(file->has(kFileAttributeReparsePoint));
  EXPECT_EQ(file->size, 5u);
  // A single name gives link count 1. The hard link made below raises it to 2, as seen through the
  // new name.
  EXPECT_EQ(file->link_count, 1u);
  // A plain file has no reparse tag, so the tag reads 0.
  EXPECT_EQ(file->reparse_tag, 0u);

  auto dir = read_entry_status(tmp / "dir");
  ASSERT_TRUE(dir) << dir.error().text();
  EXPECT_TRUE(dir->is_plain_directory());
  EXPECT_TRUE(dir->is_directory());

  std::filesystem::create_hard_link(tmp / "a.txt", tmp / "b.txt");
  auto linked = read_entry_status(tmp / "b.txt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->link_count, 2u);

  auto missing = read_entry_status(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  // The error text for a missing path includes "(os error " followed by the system's code.
  EXPECT_NE(missing.error().text().find("(os error "), std::string::npos);
}

TEST(ReadEntryStatus, SeesAFileThatCannotBeOpenedForReading) {
  TempFolder tmp;
  write_file(tmp / "held", "12345");
  // The lambda runs while the file is held unreadable, and the status must still come through with
  // size 5 and no folder bit. The outer result fails only if the helper itself fails; its value is
  // the lambda's answer.
  auto seen = testing::run_while_unreadable(tmp / "held", [&] {
    auto status = read_entry_status(tmp / "held");
    return status && status->size == 5 && !status->has(kFileAttributeDirectory);
  });
  ASSERT_TRUE(seen) << seen.error().text();
  EXPECT_TRUE(*seen);
}

TEST(ReadEntryStatus, NeverFollowsALink) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp / "target");
  VEMTRA_SYMLINK_OR_SKIP(tmp / "target", tmp / "link", true);
  // A link to a folder reads as a symbolic link and not as a folder. Its tag has the
  // name-surrogate bit set.
  auto link = read_entry_status(tmp / "link");
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_TRUE(link->is_symbolic_link());
  EXPECT_FALSE(link->is_plain_directory());
  EXPECT_FALSE(link->is_directory());
  EXPECT_NE(link->reparse_tag & kReparseTagNameSurrogate, 0u);
}

TEST(ListEntries, YieldsEveryNameButDotAndDotDot) {
  TempFolder tmp;
  write_file(tmp / "one", "");
  std::filesystem::create_directory(tmp / "Two");
  auto listing = list_entries(tmp.path());
  ASSERT_TRUE(listing) << listing.error().text();
  std::set<std::filesystem::path::string_type> names;
  // next() yields an error, an empty value at the end, or an entry whose path is the folder joined
  // with its name. Names are compared as native strings, so the case of "Two" must be kept.
  for (;;) {
    auto entry = listing->next();
    ASSERT_TRUE(entry) << entry.error().text();
    if (!*entry) break;
    EXPECT_EQ((*entry)->path, tmp / (*entry)->name);
    names.insert((*entry)->name.native());
  }
  const std::set<std::filesystem::path::string_type> expected = {
      std::filesystem::path("one").native(), std::filesystem::path("Two").native()};
  EXPECT_EQ(names, expected);

  std::filesystem::create_directory(tmp / "empty");
  auto empty = list_entries(tmp / "empty");
  ASSERT_TRUE(empty);
  // An empty folder reaches the end on its first next().
  auto first = empty->next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);

  auto missing = list_entries(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(CanonicalPath, IsStableAndFailsForMissingPaths) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp / "real");
  auto direct = canonical_path(tmp / "real");
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_EQ(direct->filename(), "real");
  // Canonicalizing an already canonical path returns it unchanged.
  auto again = canonical_path(*direct);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *direct);

  auto missing = canonical_path(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(CanonicalPath, ResolvesLinks) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp / "real");
  auto direct = canonical_path(tmp / "real");
  ASSERT_TRUE(direct);
  VEMTRA_SYMLINK_OR_SKIP(tmp / "real", tmp / "link", true);
  // Through the link, the path resolves to the same canonical path as the folder itself.
  auto through_link = canonical_path(tmp / "link");
  ASSERT_TRUE(through_link);
  EXPECT_EQ(*through_link, *direct);
}

TEST(CreateDirectory, MakesOneLevelOnly) {
  TempFolder tmp;
  EXPECT_TRUE(os::create_directory(tmp / "a"));
  auto again = os::create_directory(tmp / "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);
  // Only the last level is created. A missing parent gives NotFound, and the parent is not created
  // either.
  auto deep = os::create_directory(tmp / "x" / "y");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), IoErrorKind::NotFound);
  EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
}

TEST(FolderTrees, CreateEveryMissingLevelAndRemoveWholeTrees) {
  TempFolder tmp;
  ASSERT_TRUE(create_directory_tree(tmp / "a" / "b" / "c"));
  // A second call on a tree that already exists succeeds.
  ASSERT_TRUE(create_directory_tree(tmp / "a" / "b" / "c"));  // already there
  write_file(tmp / "a" / "b" / "c" / "f.txt", "x");
  write_file(tmp / "a" / "g.txt", "y");
  // A file standing where a folder level should be makes tree creation fail.
  EXPECT_FALSE(create_directory_tree(tmp / "a" / "g.txt" / "d"));
  ASSERT_TRUE(remove_tree(tmp / "a"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "a"));
  // Unlike tree creation, removing a tree that is already gone fails, with NotFound.
  auto missing = remove_tree(tmp / "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(FolderTrees, RemovingATreeNeverFollowsALinkOutOfIt) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "outside");
  write_file(tmp / "outside" / "keep.txt", "saved data");
  std::filesystem::create_directories(tmp / "tree");
  VEMTRA_SYMLINK_OR_SKIP(tmp / "outside", tmp / "tree" / "link", true);
  // The link inside the tree is removed as an entry. The folder it points to keeps its file and
  // that file's content.
  ASSERT_TRUE(remove_tree(tmp / "tree"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "tree"));
  EXPECT_EQ(vemtra::testing::read_file(tmp / "outside" / "keep.txt"), "saved data");
}

}  // namespace
}  // namespace vemtra::os
