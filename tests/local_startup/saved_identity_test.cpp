/*
 * Tests for loading or creating the two saved identity values in a data folder, an auth secret and
 * a device ID, each kept in its own text file. Passing true lets a missing file be created;
 * passing false only reads. Each case checks either the returned value or the refusal's error kind
 * and exact message. A tree snapshot proves that reading or refusing writes nothing.
 * detail::load_or_create_with takes the function that creates the new file, so tests can have
 * another instance create it first or make creation or writing fail.
 */
#include "local_startup/saved_identity.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "local_startup/expected_texts.hpp"
#include "os/path_text.hpp"
#include "os/testing/unreadable_file.hpp"
#include "support/uuid.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tree_snapshot.hpp"

namespace vemtra::local_startup {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::tree_snapshot;
using testing::write_file;
namespace fs = std::filesystem;

// Builds the text every identity refusal must carry: the fixed expected texts around the file
// name, followed by the data folder as os::display_path shows it.
std::string identity_message(std::string_view file_name, const fs::path& data_dir) {
  return std::string(expected::kSavedIdentityBefore) + std::string(file_name) +
         std::string(expected::kSavedIdentityAfter) + os::display_path(data_dir);
}

void expect_identity_refusal(const IoResult<std::string>& result, std::string_view file_name,
                             const fs::path& data_dir, IoErrorKind kind) {
  // On an unexpected success the stored value is printed, which shows what was wrongly accepted.
  ASSERT_FALSE(result) << *result;
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().text(), identity_message(file_name, data_dir));
}

// True only for the lower-case hyphenated form of version 4. Index 14 is the first digit of the
// third group (8 digits, hyphen, 4 digits, hyphen), where the version digit sits.
bool is_lower_case_uuid(std::string_view text) {
  return text.size() == 36 && parse_uuid(text) &&
         text.find_first_of("ABCDEF") == std::string_view::npos && text[14] == '4';
}

TEST(SavedIdentity, AFreshInstallationCreatesBothFilesExactlyAsReturned) {
  TempFolder data;
  // A fresh installation creates the auth secret first, and the device ID file must not appear
  // until its own loader runs.
  auto secret = load_or_create_auth_secret(data.path(), true);
  ASSERT_TRUE(secret) << secret.error().text();
  EXPECT_TRUE(fs::exists(data / "auth-secret.txt"));
  EXPECT_FALSE(fs::exists(data / "device-id.txt"));
  auto device = load_or_create_device_id(data.path(), true);
  ASSERT_TRUE(device) << device.error().text();

  // 51 is the 15-character prefix plus a 36-character UUID, hence substr(15) below.
  EXPECT_EQ(secret->size(), 51u);
  EXPECT_TRUE(secret->starts_with("vemtra-desktop-"));
  EXPECT_TRUE(is_lower_case_uuid(secret->substr(15)));
  EXPECT_TRUE(is_lower_case_uuid(*device));
  // The returned value is byte for byte what was saved, with no line end added.
  EXPECT_EQ(read_file(data / "auth-secret.txt"), *secret);
  EXPECT_EQ(read_file(data / "device-id.txt"), *device);

  // The next launch reads the same values and writes nothing.
  const auto before = tree_snapshot(data.path());
  EXPECT_EQ(load_or_create_auth_secret(data.path(), false), *secret);
  EXPECT_EQ(load_or_create_device_id(data.path(), false), *device);
  EXPECT_EQ(tree_snapshot(data.path()), before);
}

TEST(SavedIdentity, AnExistingInstallationNeverCreatesAMissingFile) {
  TempFolder data;
  write_file(data / "auth-secret.txt", "vemtra-desktop-0e5d6c3e-8f6b-4f7e-9a51-3b2a1c0d9e8f");
  const auto before = tree_snapshot(data.path());
  // With false, a missing device ID is a NotFound refusal even though the auth secret is present.
  // The snapshot proves nothing was created.
  expect_identity_refusal(load_or_create_device_id(data.path(), false), "device-id.txt", data.path(),
                          IoErrorKind::NotFound);
  EXPECT_EQ(tree_snapshot(data.path()), before);
}

struct ValueCase {
  const char* what;
  std::string content;
  std::string expected;  // empty: refused with InvalidData
};

// Each case gets its own folder holding only the chosen file. Creation is allowed (true), yet an
// existing file must be read as it is, so the snapshot must match whether the value is accepted,
// trimmed or refused.
void run_value_cases(bool auth_secret, const std::vector<ValueCase>& cases) {
  const std::string_view name = auth_secret ? "auth-secret.txt" : "device-id.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder data;
    write_file(data / fs::path(name), c.content);
    const auto before = tree_snapshot(data.path());
    auto result = auth_secret ? load_or_create_auth_secret(data.path(), true)
                              : load_or_create_device_id(data.path(), true);
    if (c.expected.empty()) {
      expect_identity_refusal(result, name, data.path(), IoErrorKind::InvalidData);
    } else {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, c.expected);
    }
    EXPECT_EQ(tree_snapshot(data.path()), before);
  }
}

TEST(SavedIdentity, TheAuthSecretIsTheTrimmedTextOfAtLeast32Bytes) {
  const std::string s32(32, 'k');
  const std::string s31(31, 'k');
  const std::string bom = "\xEF\xBB\xBF";
  // The 32-byte minimum applies after trimming: the second case has 34 raw bytes but only 31 once
  // trimmed, so it is refused. A byte-order mark is not trimmed; its 3 bytes plus 29 make exactly
  // 32, which is accepted with the mark kept.
  run_value_cases(true, {
      {"32 bytes of anything", s32, s32},
      {"31 bytes after trimming", " " + s31 + "\r\n", ""},
      {"value and CRLF", s32 + "\r\n", s32},
      {"spaces and no-break spaces around it", "  \xC2\xA0" + s32 + "\xC2\xA0 \t", s32},
      {"other White_Space characters", "\xE3\x80\x80" + s32 + "\xE2\x80\xA8\x0B", s32},
      {"a byte-order mark stays and counts", bom + std::string(29, 'k'), bom + std::string(29, 'k')},
      {"not UTF-8", s32 + "\xFF", ""},
      {"empty", "", ""},
  });
}

TEST(SavedIdentity, TheDeviceIdIsAUuidInAnyOfFourFormsPassedOnAsStored) {
  const std::string id = "123e4567-e89b-12d3-a456-426614174000";
  // Every accepted form comes back as stored, with case, braces and prefix kept, and only
  // surrounding white space trimmed. 35 characters, a non-hex digit, a leading byte-order mark or
  // invalid UTF-8 are refused.
  run_value_cases(false, {
      {"hyphenated", id, id},
      {"upper case", "123E4567-E89B-12D3-A456-426614174000\n", "123E4567-E89B-12D3-A456-426614174000"},
      {"braced", "{" + id + "}", "{" + id + "}"},
      {"32 digits", "123e4567e89b12d3a456426614174000", "123e4567e89b12d3a456426614174000"},
      {"urn", " urn:uuid:" + id + " ", "urn:uuid:" + id},
      {"35 characters", id.substr(1), ""},
      {"not hexadecimal", "123e4567-e89b-12d3-a456-42661417400z", ""},
      {"a byte-order mark", "\xEF\xBB\xBF" + id, ""},
      {"not UTF-8", id + "\xC0", ""},
  });
}

// Whatever the shell or a person could have saved is read back; a torn file
// (NUL bytes), other control characters and a file too long to be an
// identity are refused, for both files, and nothing is touched.
TEST(SavedIdentity, OnlyTextTheShellCouldHaveWrittenIsAccepted) {
  const std::string secret = "vemtra-desktop-0e5d6c3e-8f6b-4f7e-9a51-3b2a1c0d9e8f";
  const std::string id = "123e4567-e89b-12d3-a456-426614174000";
  // The bound limits the raw file before trimming: padding up to it is accepted, while one byte
  // more is refused even though the trimmed value is the same.
  const std::size_t bound = kMaxSavedIdentityFileBytes;
  const std::string nel = "\xC2\x85";  // U+0085: a control character and White_Space
  const std::string no_break = "\xC2\xA0";
  // White_Space at either end is trimmed, NEL included. A control character that is not
  // White_Space, such as NUL, ESC, DEL or a C1 code, refuses the file wherever it is. A line end
  // or NEL inside the value refuses it too.
  run_value_cases(true, {
      {"a line end", secret + "\n", secret},
      {"a tab, NEL and other White_Space around it", "\t" + nel + secret + nel + "\xE2\x80\xAF\f", secret},
      {"non-ASCII text inside", "secret \xE2\x80\xA8 " + std::string(30, 'k') + no_break + "x",
       "secret \xE2\x80\xA8 " + std::string(30, 'k') + no_break + "x"},
      {"padded with spaces to the bound", secret + std::string(bound - secret.size(), ' '), secret},
      {"padded with spaces past the bound", secret + std::string(bound + 1 - secret.size(), ' '), ""},
      {"NUL bytes only", std::string(64, '\0'), ""},
      {"a NUL byte at the end", secret + std::string(1, '\0'), ""},
      {"a NUL byte inside", secret.substr(0, 20) + std::string(1, '\0') + secret.substr(20), ""},
      {"an escape character", secret + "\x1B[0m", ""},
      {"a line end inside", secret.substr(0, 25) + "\r\n" + secret.substr(25), ""},
      {"DEL", secret + "\x7F", ""},
      {"a C1 control character", secret + "\xC2\x80", ""},
      {"NEL inside", secret.substr(0, 25) + nel + secret.substr(25), ""},
  });
  // The same bound and NUL rules hold for the device ID, here with line ends as the padding.
  run_value_cases(false, {
      {"a line end", id + "\r\n", id},
      {"padded with line ends to the bound", id + std::string(bound - id.size(), '\n'), id},
      {"padded with line ends past the bound", id + std::string(bound + 1 - id.size(), '\n'), ""},
      {"NUL bytes only", std::string(36, '\0'), ""},
      {"a NUL byte at the end", id + std::string(1, '\0'), ""},
  });
}

TEST(SavedIdentity, AHugeFileIsRefusedAndLeftAsItIs) {
  TempFolder data;
  write_file(data / "auth-secret.txt", "vemtra-desktop-0e5d6c3e-8f6b-4f7e-9a51-3b2a1c0d9e8f");
  // Sparse where the file system allows it; the tail reads as NUL bytes.
  constexpr std::uintmax_t kSize = std::uintmax_t(1) << 30;
  // 1 << 30 bytes is 1 GiB, far past the bound, so the loader must refuse it as InvalidData.
  fs::resize_file(data / "auth-secret.txt", kSize);
  expect_identity_refusal(load_or_create_auth_secret(data.path(), true), "auth-secret.txt", data.path(),
                          IoErrorKind::InvalidData);
  // Left as it was, and nothing beside it.
  EXPECT_EQ(fs::file_size(data / "auth-secret.txt"), kSize);
  // Exactly one entry remains, the refused file itself, with no new or temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);
}

TEST(SavedIdentity, AnUnreadableFileIsNeverReplaced) {
  TempFolder data;
  // A folder where the file should be: opening it for reading fails.
  fs::create_directory(data / "auth-secret.txt");
  const auto before = tree_snapshot(data.path());
  auto result = load_or_create_auth_secret(data.path(), true);
  ASSERT_FALSE(result);
  // Any error other than NotFound means something is there, so it is refused rather than created
  // over.
  EXPECT_NE(result.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(result.error().text(), identity_message("auth-secret.txt", data.path()));
  EXPECT_EQ(tree_snapshot(data.path()), before);
}

TEST(SavedIdentity, AFileThatCannotBeOpenedForReadingIsNeverReplaced) {
  TempFolder data;
  const std::string secret(40, 's');
  write_file(data / "auth-secret.txt", secret);
  // The outer result must hold a value, meaning the file was made unreadable; that value is what
  // the lambda reports.
  auto refused = os::testing::run_while_unreadable(data / "auth-secret.txt", [&] {
    auto result = load_or_create_auth_secret(data.path(), true);
    return !result && result.error().kind() != IoErrorKind::NotFound &&
           result.error().text() == identity_message("auth-secret.txt", data.path());
  });
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_TRUE(*refused);
  EXPECT_EQ(read_file(data / "auth-secret.txt"), secret);
  // Once readable again, the same 40 bytes, above the 32-byte minimum, load as the secret.
  EXPECT_EQ(load_or_create_auth_secret(data.path(), false), secret);
}

TEST(SavedIdentity, AFileCreatedMeanwhileByAnotherInstanceIsReadInstead) {
  TempFolder data;
  const std::string theirs = "4a6f6e61-7468-4101-8e00-000000000042";
  // This creator writes the file first, as another instance would, and only then tries to create
  // it. The loader must return the other instance's value and leave the file as that instance
  // wrote it.
  auto other_instance_first = [&](const fs::path& path) {
    write_file(path, theirs);
    return os::create_new_for_write(path);
  };
  auto result = detail::load_or_create_with(detail::SavedValue::DeviceId, data.path(), true, other_instance_first);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, theirs);
  EXPECT_EQ(read_file(data / "device-id.txt"), theirs);
}

TEST(SavedIdentity, AFileCreatedMeanwhileButNotYetWrittenIsAnError) {
  TempFolder data;
  // An empty file left by another instance is refused as InvalidData, not filled in with a new
  // value.
  auto other_instance_first = [&](const fs::path& path) {
    write_file(path, "");
    return os::create_new_for_write(path);
  };
  auto result =
      detail::load_or_create_with(detail::SavedValue::AuthSecret, data.path(), true, other_instance_first);
  expect_identity_refusal(result, "auth-secret.txt", data.path(), IoErrorKind::InvalidData);
  EXPECT_EQ(read_file(data / "auth-secret.txt"), "");
}

TEST(SavedIdentity, AFailedCreateOrWriteIsReportedAndTheFileLeftForTheNextLaunch) {
  TempFolder data;
  auto refused = [](const fs::path&) -> IoResult<os::File> {
    // The creator's error kind is passed on, while the text becomes the identity refusal message.
    return io_error(IoErrorKind::PermissionDenied, "Access is denied.");
  };
  expect_identity_refusal(
      detail::load_or_create_with(detail::SavedValue::DeviceId, data.path(), true, refused), "device-id.txt",
      data.path(), IoErrorKind::PermissionDenied);

  // The new file is created, but the handle given back cannot write.
  auto unwritable = [](const fs::path& path) -> IoResult<os::File> {
    // Creation succeeds, but the handle given back is read-only, so the write fails after the
    // empty file already exists.
    if (auto created = os::create_new_for_write(path); !created) return created;
    return os::open_for_read(path, os::LinkPolicy::NoFollow);
  };
  auto result = detail::load_or_create_with(detail::SavedValue::DeviceId, data.path(), true, unwritable);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), identity_message("device-id.txt", data.path()));
  EXPECT_EQ(read_file(data / "device-id.txt"), "");
  // The empty file is not treated as missing even with creation allowed, so the next launch
  // refuses it instead of writing a new value.
  expect_identity_refusal(load_or_create_device_id(data.path(), true), "device-id.txt", data.path(),
                          IoErrorKind::InvalidData);
}

}  // namespace
}  // namespace vemtra::local_startup
