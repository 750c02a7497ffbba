// The data folder's checks in their fixed order; the media layout is made only
// on a fresh installation, each entry exclusively, and never repaired.
#include "local_startup/data_dir_preparation.hpp"

#include "local_startup/data_path_checks.hpp"
#include "local_startup/path_comparison.hpp"
#include "local_startup/persistent_media_error.hpp"
#include "os/file.hpp"
#include "os/fs.hpp"

namespace vemtra::local_startup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGitkeepName = ".gitkeep";
// An entry with either attribute counts as not a plain file.
constexpr auto kNotAFile = os::kFileAttributeDirectory | os::kFileAttributeReparsePoint;

// Every refusal yields the same persistent media error and carries no cause, unlike media_error,
// which wraps the failing call's error.
std::unexpected<IoError> refuse() { return std::unexpected(persistent_media_error()); }

fs::path child(const fs::path& folder, std::string_view name) { return folder / fs::path(name); }

// Checked in the order of kWellKnownDataFiles; the first failure is returned and later files go
// unchecked.
IoResult<void> check_well_known_files(const fs::path& data_dir) {
  for (const auto name : kWellKnownDataFiles) {
    if (auto checked = check_well_known_file(child(data_dir, name)); !checked) return checked;
  }
  return {};
}

// The data folder may lie neither in the installation folder nor inside it,
// and the server folder may not lie inside the data folder.
IoResult<void> check_folder_separation(const fs::path& data_dir, const fs::path& server_dir) {
  // Canonical paths resolve links and relative parts, so the prefix tests below compare real
  // locations.
  auto data = os::canonical_path(data_dir);
  if (!data) return std::unexpected(media_error(data.error()));
  auto server = os::canonical_path(server_dir);
  if (!server) return std::unexpected(media_error(server.error()));
  const auto install = parent_folder(*server);
  // The installation folder is the server folder's parent; a server folder without one is refused.
  if (!install) return refuse();
  if (path_starts_with(*data, *install)) return refuse();
  if (path_starts_with(*server, *data)) return refuse();
  return {};
}

IoResult<void> check_server_upload_dirs(const fs::path& server_dir) {
  const fs::path public_dir = child(server_dir, "public");
  auto status = os::read_entry_status(public_dir);
  // A missing public folder is fine; any other failure to read its status refuses, and a present
  // one must pass check_dir_path.
  if (!status && status.error().kind() != IoErrorKind::NotFound) return refuse();
  if (status) {
    if (auto checked = check_dir_path(public_dir, false); !checked) return checked;
  }
  // The upload folder under public may keep an empty .gitkeep; private-uploads must be empty.
  if (auto checked = check_legacy_upload_dir(child(public_dir, "uploads"), true); !checked) return checked;
  return check_legacy_upload_dir(child(server_dir, "private-uploads"), false);
}

// One new folder that must not exist yet: unlike the levels of the data
// folder itself, a folder made meanwhile by someone else is refused.
IoResult<void> create_media_folder(const fs::path& folder) {
  if (auto made = os::create_directory(folder); !made) return std::unexpected(media_error(made.error()));
  // The folder just made is checked as well, after its creation has succeeded.
  return check_dir_path(folder, false);
}

IoResult<void> write_media_marker(const fs::path& data_dir) {
  // Exclusive creation: a marker that exists already makes this fail.
  auto file = os::create_new_for_write(child(data_dir, kMediaLayoutMarkerName));
  if (!file) return std::unexpected(media_error(file.error()));
  // A failed write or flush leaves the file as it is for the next launch to judge.
  if (auto written = file->write_all(kMediaLayoutMarker); !written) {
    return std::unexpected(media_error(written.error()));
  }
  // Flushed to disk so the marker that verify_media_marker compares is fully written.
  if (auto flushed = file->flush_to_disk(); !flushed) return std::unexpected(media_error(flushed.error()));
  return {};
}

IoResult<void> create_media_layout(const fs::path& data_dir) {
  // Any readable entry under the marker's name refuses a fresh layout.
  if (os::read_entry_status(child(data_dir, kMediaLayoutMarkerName))) return refuse();
  const fs::path media = child(data_dir, kMediaFolderName);
  if (auto made = create_media_folder(media); !made) return made;
  if (auto made = create_media_folder(child(media, kMediaPublicName)); !made) return made;
  if (auto made = create_media_folder(child(media, kMediaPrivateName)); !made) return made;
  // The marker is written only after all three folders were made, and nothing is written once any
  // step fails.
  return write_media_marker(data_dir);
}

IoResult<void> check_media_folders(const fs::path& data_dir) {
  const fs::path media = child(data_dir, kMediaFolderName);
  if (auto checked = check_dir_path(child(media, kMediaPublicName), false); !checked) return checked;
  return check_dir_path(child(media, kMediaPrivateName), false);
}

// One entry of an upload folder: only an empty ".gitkeep" file, where allowed.
IoResult<void> check_upload_entry(const os::DirectoryEntry& entry, bool allow_gitkeep) {
  // The status is read first, so an entry that cannot be read returns its own error rather than
  // the refusal.
  auto status = os::read_entry_status(entry.path);
  if (!status) return std::unexpected(media_error(status.error()));
  if (!allow_gitkeep) return refuse();
  // Compared in the platform's native form, character for character.
  if (entry.name.native() != fs::path(kGitkeepName).native()) return refuse();
  // The .gitkeep has to be an empty plain file, neither a folder nor a reparse point.
  if (status->has(kNotAFile) || status->size != 0) return refuse();
  return {};
}

}  // namespace

IoResult<fs::path> prepare_data_dir(const fs::path& data_dir, const fs::path& server_dir,
                                    bool fresh_install) {
  // The checks run in this order and stop at the first failure, so the media layout is made only
  // after every earlier check has passed.
  if (auto checked = check_dir_path(data_dir, false); !checked) return std::unexpected(checked.error());
  if (auto checked = check_dir_path(server_dir, false); !checked) return std::unexpected(checked.error());
  if (auto checked = check_well_known_files(data_dir); !checked) return std::unexpected(checked.error());
  if (auto checked = check_folder_separation(data_dir, server_dir); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_server_upload_dirs(server_dir); !checked) return std::unexpected(checked.error());
  if (fresh_install) {
    if (auto made = create_media_layout(data_dir); !made) return std::unexpected(made.error());
  }
  if (auto checked = verify_media_marker(data_dir); !checked) return std::unexpected(checked.error());
  if (auto checked = check_media_folders(data_dir); !checked) return std::unexpected(checked.error());
  // The path is returned as given, not in its canonical form.
  return data_dir;
}

IoResult<void> check_legacy_upload_dir(const fs::path& folder, bool allow_gitkeep) {
  auto status = os::read_entry_status(folder);
  if (!status) {
    if (status.error().kind() == IoErrorKind::NotFound) return {};
    return refuse();
  }
  // A link or anything but a plain directory is refused before its contents are listed.
  if (!status->is_plain_directory()) return refuse();
  if (auto checked = check_dir_path(folder, false); !checked) return checked;
  auto listing = os::list_entries(folder);
  if (!listing) return std::unexpected(media_error(listing.error()));
  for (;;) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(media_error(entry.error()));
    // An empty entry marks the end of the listing: every entry has passed.
    if (!*entry) return {};
    if (auto checked = check_upload_entry(**entry, allow_gitkeep); !checked) return checked;
  }
}

IoResult<void> verify_media_marker(const fs::path& data_dir) {
  const fs::path marker = child(data_dir, kMediaLayoutMarkerName);
  auto status = os::read_entry_status(marker);
  if (!status) return refuse();
  // The size is compared before the read, so a file of any other size is refused without being
  // read.
  if (status->has(kNotAFile) || status->size != kMediaLayoutMarker.size()) return refuse();
  auto file = os::open_for_read(marker, os::LinkPolicy::Follow);
  if (!file) return refuse();
  auto content = os::read_to_end(*file);
  if (!content) return refuse();
  return check_media_marker_content(*content);
}

IoResult<void> check_media_marker_content(std::string_view content) {
  // Byte for byte: any difference, trailing bytes included, refuses.
  if (content != kMediaLayoutMarker) return refuse();
  return {};
}

}  // namespace vemtra::local_startup
