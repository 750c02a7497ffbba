// The installation's saved identity: the auth secret and the device id, each
// a small text file in the data folder, read at every launch and created
// only on a fresh installation. A saved value is never replaced or repaired.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "os/file.hpp"
#include "support/io_error.hpp"

namespace vemtra::local_startup {

inline constexpr std::string_view kAuthSecretFileName = "auth-secret.txt";
inline constexpr std::string_view kDeviceIdFileName = "device-id.txt";
inline constexpr std::string_view kAuthSecretFormat = "vemtra-desktop-{}";
inline constexpr std::size_t kMinAuthSecretBytes = 32;
// The largest identity file read. The shell writes at most 51 bytes; the
// rest is room for white space that an editor or a copy may have put around
// the value. Anything longer was not written as an identity.
inline constexpr std::size_t kMaxSavedIdentityFileBytes = 4096;

inline constexpr std::string_view kInvalidSavedIdentity = "invalid saved identity";
inline constexpr std::string_view kSavedIdentityNotUtf8 = "The saved identity file is not UTF-8 text.";
inline constexpr std::string_view kSavedIdentityMessage =
    "Vemtra could not read its saved {}. Preserve this file and the app data directory; contact support "
    "instead of resetting the identity.\n\nData folder: {}";

struct SavedIdentity {
  std::string auth_secret;
  std::string device_id;
};

// The installation's auth secret: read back, or made as "vemtra-desktop-"
// and a fresh UUID when the file is missing and `creation_allowed`.
IoResult<std::string> load_or_create_auth_secret(const std::filesystem::path& data_dir, bool creation_allowed);

// The installation's device id: read back, or made as a fresh UUID when the
// file is missing and `creation_allowed`.
IoResult<std::string> load_or_create_device_id(const std::filesystem::path& data_dir, bool creation_allowed);

// The trimmed content, at least 32 bytes. Like the device id's, a file over
// kMaxSavedIdentityFileBytes or whose trimmed content holds a control
// character is refused as an invalid saved identity.
IoResult<std::string> read_saved_auth_secret(const std::filesystem::path& path);

// The trimmed content, exactly as stored, when it is a UUID in one of its four text forms.
IoResult<std::string> read_saved_device_id(const std::filesystem::path& path);

// The checks of the two readers above on a file's content.
IoResult<std::string> parse_saved_auth_secret(std::string_view content);
IoResult<std::string> parse_saved_device_id(std::string_view content);

// The error that leaves the identity steps: the cause's kind, its text dropped.
IoError saved_identity_error(const std::filesystem::path& data_dir, std::string_view file_name, IoError cause);

namespace detail {

enum class SavedValue { AuthSecret, DeviceId };
using ExclusiveCreate = std::function<IoResult<os::File>(const std::filesystem::path&)>;

// The load-or-create steps with the exclusive creation handed in, so that a
// test can play another instance that creates the file just before this one.
IoResult<std::string> load_or_create_with(SavedValue value, const std::filesystem::path& data_dir,
                                          bool creation_allowed, const ExclusiveCreate& create);

}  // namespace detail
}  // namespace vemtra::local_startup
