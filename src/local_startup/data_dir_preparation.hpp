// Preparing the data folder at each launch: its well-known files, its
// separation from the server folder, the server's legacy upload folders and
// the media layout, which only a fresh installation creates.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra::local_startup {

// Examined in this order; each may be absent.
inline constexpr std::array<std::string_view, 10> kWellKnownDataFiles = {
    "vemtra.db",       "vemtra.db-wal", "vemtra.db-shm", "vemtra.db-journal",  "auth-secret.txt",
    "device-id.txt",   "server-port.txt", "startup.log", "server.log",         "media-layout-v1.txt",
};

inline constexpr std::string_view kMediaLayoutMarkerName = "media-layout-v1.txt";
inline constexpr std::string_view kMediaFolderName = "media-v1";
inline constexpr std::string_view kMediaPublicName = "public";
inline constexpr std::string_view kMediaPrivateName = "private";

// The marker, compared byte for byte: 72 bytes, three lines ended by "\n".
inline constexpr std::string_view kMediaLayoutMarker =
    "vemtra-desktop-media:v1\npublic=media-v1/public\nprivate=media-v1/private\n";
static_assert(kMediaLayoutMarker.size() == 72);

// Checks (and, when `fresh_install`, first creates) the data folder's
// layout. Returns `data_dir` as given. Every failure is the persistent-media
// error; nothing made before a failure is undone.
IoResult<std::filesystem::path> prepare_data_dir(const std::filesystem::path& data_dir,
                                                 const std::filesystem::path& server_dir,
                                                 bool fresh_install);

// Accepts an absent folder, or an empty plain directory; with
// `allow_gitkeep`, also one whose only entry is an empty ".gitkeep" file.
IoResult<void> check_legacy_upload_dir(const std::filesystem::path& folder, bool allow_gitkeep);

// Accepts only a marker file holding exactly kMediaLayoutMarker.
IoResult<void> verify_media_marker(const std::filesystem::path& data_dir);

// The same check on the marker's content.
IoResult<void> check_media_marker_content(std::string_view content);

}  // namespace vemtra::local_startup
