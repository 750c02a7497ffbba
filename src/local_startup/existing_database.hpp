// Whether this launch works on an existing installation or a fresh one: a
// database that disappeared must be restored, never replaced by a new one.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra::local_startup {

inline constexpr std::string_view kDatabaseMessage =
    "{} Preserve vemtra.db, its sidecar files and the app data directory. Restore this installation only "
    "from a verified backup or contact support; do not reset its data.\n\nData folder: {}";
inline constexpr std::string_view kInvalidDatabaseSentence =
    "Vemtra found an empty or invalid existing local database.";
inline constexpr std::string_view kUnreadableDatabaseSentence =
    "Vemtra could not read its existing local database.";
inline constexpr std::string_view kMissingDatabaseSentence =
    "Vemtra found saved installation or WebView data, or could not verify it, but its main database is "
    "missing. Setup cannot safely resume automatically. Preserve the WebView profile as well; do not "
    "delete files to make setup start.";

// True: the database is there (an existing installation). False: it is
// missing and neither per-user folder holds saved data (a fresh one).
// Anything else refuses the launch.
IoResult<bool> check_existing_database(const std::filesystem::path& roaming_data_dir,
                                       const std::filesystem::path& local_data_dir);

// True when the folder is missing, empty or, with `allow_data_folder`, holds
// nothing but an empty folder named "data". Failures are returned unchanged.
IoResult<bool> dir_holds_no_saved_data(const std::filesystem::path& folder, bool allow_data_folder);

}  // namespace vemtra::local_startup
