/*
 * Tests the os file layer against real files in temp folders: exclusive creation,
 * create-or-truncate, duplicated handles, reading with or without following links, and
 * size-bounded reads of regular files. Each call returns a result that is checked for a value, an
 * error kind or an exact error text. Where links are involved, the tests accept the differences
 * between Windows and POSIX that the code allows for.
 */
#include "os/file.hpp"

#include <gtest/gtest.h>

#include "testing/links.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::os {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(CreateNewForWrite, CreatesOnceAndNeverTouchesAnExistingEntry) {
  TempFolder tmp;
  {
    // The inner scope destroys the handle before the file is read back. Both write_all and
    // flush_to_disk must succeed.
    auto file = create_new_for_write(tmp / "new.txt");
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all("value"));
    ASSERT_TRUE(file->flush_to_disk());
  }
  EXPECT_EQ(read_file(tmp / "new.txt"), "value");

  // A second exclusive create on the same name fails with AlreadyExists and leaves the first
  // content as it was.
  auto second = create_new_for_write(tmp / "new.txt");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(tmp / "new.txt"), "value");
}

TEST(CreateNewForWrite, RefusesADanglingLinkInsteadOfFollowingIt) {
  TempFolder tmp;
  // The link's target does not exist. Exclusive creation treats the link itself as an existing
  // entry, and "elsewhere" must not appear through it.
  VEMTRA_SYMLINK_OR_SKIP(tmp / "elsewhere", tmp / "link", false);
  auto file = create_new_for_write(tmp / "link");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere"));
}

TEST(CreateOrTruncateForWrite, CreatesAMissingFileAndEmptiesAnExistingOne) {
  TempFolder dir;
  {
    auto created = create_or_truncate_for_write(dir / "new.log");
    ASSERT_TRUE(created.has_value()) << created.error().text();
  }
  EXPECT_EQ(read_file(dir / "new.log"), "");
  write_file(dir / "old.log", "an earlier run's output\n");
  {
    auto truncated = create_or_truncate_for_write(dir / "old.log");
    ASSERT_TRUE(truncated.has_value()) << truncated.error().text();
    ASSERT_TRUE(truncated->write_all("new").has_value());
  }
  EXPECT_EQ(read_file(dir / "old.log"), "new");
  // A folder carrying the file's name cannot be opened for writing, so the call fails.
  std::filesystem::create_directory(dir / "folder.log");
  EXPECT_FALSE(create_or_truncate_for_write(dir / "folder.log").has_value());
}

// Two handles on one open file share its position: neither overwrites the other.
TEST(FileDuplicate, WritesThroughBothHandlesFollowEachOther) {
  TempFolder dir;
  {
    auto file = create_or_truncate_for_write(dir / "shared.log");
    ASSERT_TRUE(file.has_value()) << file.error().text();
    auto copy = file->duplicate();
    ASSERT_TRUE(copy.has_value()) << copy.error().text();
    ASSERT_TRUE(file->write_all("first ").has_value());
    ASSERT_TRUE(copy->write_all("second ").has_value());
    file->close();
    ASSERT_TRUE(copy->write_all("third").has_value());
  }
  EXPECT_EQ(read_file(dir / "shared.log"), "first second third");
}

TEST(OpenForRead, ReadsWholeFilesAndSeesTheirStatus) {
  TempFolder tmp;
  const std::string content(20000, 'x');
  write_file(tmp / "big", content);
  auto file = open_for_read(tmp / "big", LinkPolicy::NoFollow);
  ASSERT_TRUE(file) << file.error().text();
  // The status comes from the open handle and reports size 20000 and link count 1 before any read.
  auto status = file->read_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, content.size());
  EXPECT_EQ(status->link_count, 1u);
  auto text = read_to_end(*file);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, content);

  auto missing = open_for_read(tmp / "missing", LinkPolicy::Follow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
}

TEST(OpenForRead, NoFollowRefusesALinkFollowReadsItsTarget) {
  TempFolder tmp;
  write_file(tmp / "target", "abc");
  VEMTRA_SYMLINK_OR_SKIP(tmp / "target", tmp / "link", false);
  auto followed = open_for_read(tmp / "link", LinkPolicy::Follow);
  ASSERT_TRUE(followed);
  EXPECT_EQ(*read_to_end(*followed), "abc");
  // Windows opens the link itself and shows a reparse point; POSIX refuses to open it.
  auto itself = open_for_read(tmp / "link", LinkPolicy::NoFollow);
  // Only when the open succeeds, as on Windows, is the status checked for the reparse-point
  // attribute. A refusal, as on POSIX, passes.
  if (itself) {
    auto status = itself->read_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->has(kFileAttributeReparsePoint));
  }
}

TEST(ReadRegularFile, ReadsAFileUpToItsLimitAndRefusesAnyMore) {
  TempFolder tmp;
  constexpr std::size_t limit = 10000;
  // Sizes 0, 9999 and 10000 are all read in full, so a file exactly at the limit is accepted.
  // 10001 bytes fails with InvalidData and a text that names only the file name.
  for (const std::size_t size : {std::size_t{0}, limit - 1, limit}) {
    const std::string content(size, 'v');
    write_file(tmp / "kept", content);
    auto text = read_regular_file(tmp / "kept", limit);
    ASSERT_TRUE(text) << size << ": " << text.error().text();
    EXPECT_EQ(*text, content);
  }
  write_file(tmp / "kept", std::string(limit + 1, 'v'));
  auto longer = read_regular_file(tmp / "kept", limit);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(longer.error().text(), "kept is larger than 10000 bytes");

  // A folder fails as not a regular file. A missing path keeps its NotFound kind.
  std::filesystem::create_directory(tmp / "folder");
  auto folder = read_regular_file(tmp / "folder", limit);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "folder is not a regular file");
  EXPECT_EQ(read_regular_file(tmp / "missing", limit).error().kind(), IoErrorKind::NotFound);
}

TEST(ReadRegularFile, RefusesALinkToAFile) {
  TempFolder tmp;
  write_file(tmp / "target", "0.1.7");
  VEMTRA_SYMLINK_OR_SKIP(tmp / "target", tmp / "link", false);
  // The target is a regular file well under 100 bytes, yet the link is refused. The check applies
  // to the entry itself, not to what it points at.
  auto text = read_regular_file(tmp / "link", 100);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(text.error().text(), "link is not a regular file");
}

}  // namespace
}  // namespace vemtra::os
