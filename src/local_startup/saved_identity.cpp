// The load-or-create steps shared by the auth secret and the device id, and their readers.
#include "local_startup/saved_identity.hpp"

#include <fmt/format.h>

#include "os/path_text.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace vemtra::local_startup {
namespace {

namespace fs = std::filesystem;
using detail::SavedValue;

std::unexpected<IoError> invalid_saved_identity() {
  return io_error(IoErrorKind::InvalidData, std::string(kInvalidSavedIdentity));
}

// The content as UTF-8 text, trimmed of White_Space at both ends. A torn
// file (NUL bytes after a power loss) or one far too long to be an identity
// is refused here, before the value is passed on to the server.
IoResult<std::string> trimmed_text(std::string_view content) {
  if (content.size() > kMaxSavedIdentityFileBytes) return invalid_saved_identity();
  if (!is_valid_utf8(content)) return io_error(IoErrorKind::InvalidData, std::string(kSavedIdentityNotUtf8));
  const std::string_view trimmed = trim_white_space(content);
  if (contains_control_character(trimmed)) return invalid_saved_identity();
  return std::string(trimmed);
}

// One byte past the bound is enough to tell that a file is too long.
IoResult<std::string> read_bounded_file(const fs::path& path) {
  auto file = os::open_for_read(path, os::LinkPolicy::Follow);
  if (!file) return std::unexpected(file.error());
  return os::read_at_most(*file, kMaxSavedIdentityFileBytes + 1);
}

std::string_view file_name_of(SavedValue value) {
  return value == SavedValue::AuthSecret ? kAuthSecretFileName : kDeviceIdFileName;
}

IoResult<std::string> read_saved(SavedValue value, const fs::path& path) {
  return value == SavedValue::AuthSecret ? read_saved_auth_secret(path) : read_saved_device_id(path);
}

IoResult<std::string> make_value(SavedValue value) {
  auto uuid = new_uuid_v4_text();
  if (!uuid) return std::unexpected(uuid.error());
  if (value == SavedValue::DeviceId) return *uuid;
  return fmt::format(fmt::runtime(kAuthSecretFormat), *uuid);
}

// Writes the new value whole and flushes it; a failure leaves the file in
// place, so the next launch reports it instead of making another value.
IoResult<std::string> write_new_value(SavedValue value, os::File& file) {
  auto made = make_value(value);
  if (!made) return made;
  if (auto written = file.write_all(*made); !written) return std::unexpected(written.error());
  if (auto flushed = file.flush_to_disk(); !flushed) return std::unexpected(flushed.error());
  return made;
}

}  // namespace

IoResult<std::string> read_saved_auth_secret(const fs::path& path) {
  auto content = read_bounded_file(path);
  if (!content) return content;
  return parse_saved_auth_secret(*content);
}

IoResult<std::string> read_saved_device_id(const fs::path& path) {
  auto content = read_bounded_file(path);
  if (!content) return content;
  return parse_saved_device_id(*content);
}

IoResult<std::string> parse_saved_auth_secret(std::string_view content) {
  auto text = trimmed_text(content);
  if (!text) return text;
  if (text->size() < kMinAuthSecretBytes) return invalid_saved_identity();
  return text;
}

IoResult<std::string> parse_saved_device_id(std::string_view content) {
  auto text = trimmed_text(content);
  if (!text) return text;
  if (!parse_uuid(*text)) return invalid_saved_identity();
  return text;
}

IoError saved_identity_error(const fs::path& data_dir, std::string_view file_name, IoError cause) {
  return IoError(cause.kind(),
                 fmt::format(fmt::runtime(kSavedIdentityMessage), file_name, os::display_path(data_dir)));
}

IoResult<std::string> load_or_create_auth_secret(const fs::path& data_dir, bool creation_allowed) {
  return detail::load_or_create_with(SavedValue::AuthSecret, data_dir, creation_allowed, os::create_new_for_write);
}

IoResult<std::string> load_or_create_device_id(const fs::path& data_dir, bool creation_allowed) {
  return detail::load_or_create_with(SavedValue::DeviceId, data_dir, creation_allowed, os::create_new_for_write);
}

namespace detail {

IoResult<std::string> load_or_create_with(SavedValue value, const fs::path& data_dir, bool creation_allowed,
                                          const ExclusiveCreate& create) {
  const std::string_view name = file_name_of(value);
  const fs::path path = data_dir / fs::path(name);
  auto fail = [&](IoError cause) { return std::unexpected(saved_identity_error(data_dir, name, std::move(cause))); };

  auto saved = read_saved(value, path);
  if (saved) return saved;
  // An existing but unreadable or unusable file is never replaced.
  if (!creation_allowed || saved.error().kind() != IoErrorKind::NotFound) return fail(saved.error());

  auto file = create(path);
  if (!file) {
    if (file.error().kind() != IoErrorKind::AlreadyExists) return fail(file.error());
    // Another instance made the file meanwhile: its value counts.
    auto theirs = read_saved(value, path);
    if (!theirs) return fail(theirs.error());
    return theirs;
  }
  auto made = write_new_value(value, *file);
  if (!made) return fail(made.error());
  return made;
}

}  // namespace detail
}  // namespace vemtra::local_startup
