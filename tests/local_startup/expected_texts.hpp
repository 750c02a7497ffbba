// The user-facing texts of the data-folder steps, written out here so that
// a test fails when the program's own text drifts by a single byte.
#pragma once

#include <string_view>

namespace vemtra::local_startup::expected {

inline constexpr std::string_view kPersistentMedia =
    "Vemtra could not verify its persistent media folders. Preserve the database, app data and previous "
    "installer folders. Existing or missing media needs a reviewed migration or verified recovery; do not "
    "delete files or reset the app to continue.";

// The database refusals: one of three sentences, then what to preserve and the folder.
inline constexpr std::string_view kDatabaseInvalid = "Vemtra found an empty or invalid existing local database.";
inline constexpr std::string_view kDatabaseUnreadable = "Vemtra could not read its existing local database.";
inline constexpr std::string_view kDatabaseMissing =
    "Vemtra found saved installation or WebView data, or could not verify it, but its main database is missing. "
    "Setup cannot safely resume automatically. Preserve the WebView profile as well; do not delete files to "
    "make setup start.";
inline constexpr std::string_view kDatabasePreserve =
    " Preserve vemtra.db, its sidecar files and the app data directory. Restore this installation only from a "
    "verified backup or contact support; do not reset its data.\n\nData folder: ";

inline constexpr std::string_view kSeedEmpty = "The packaged database seed is empty.";
inline constexpr std::string_view kSeedChanged =
    "The packaged database seed changed while it was copied. Preserve the app data directory and contact support.";

// The saved-identity refusal, around the file name and before the folder.
inline constexpr std::string_view kSavedIdentityBefore = "Vemtra could not read its saved ";
inline constexpr std::string_view kSavedIdentityAfter =
    ". Preserve this file and the app data directory; contact support instead of resetting the identity.\n\n"
    "Data folder: ";

// The readiness probe's refusals.
inline constexpr std::string_view kReadinessTimeLimit =
    "Vemtra local server did not become ready within the startup time limit. See server.log in the app data "
    "directory.";
inline constexpr std::string_view kReadinessStopped =
    "The local Vemtra server stopped before startup completed. See server.log in the app data directory.";
inline constexpr std::string_view kReadinessInvalid =
    "The saved local address returned an invalid readiness response. Vemtra did not open it.";
inline constexpr std::string_view kReadinessUnverified =
    "An unverified service answered at the saved local address. Vemtra did not open it. Close other Vemtra "
    "windows and retry; preserve the saved address.";

}  // namespace vemtra::local_startup::expected
