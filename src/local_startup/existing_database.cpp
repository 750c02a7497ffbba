// Existing, fresh or refused: the database entry first, then the two per-user folders.
#include "local_startup/existing_database.hpp"

#include <fmt/format.h>

#include "local_startup/path_comparison.hpp"
#include "os/fs.hpp"
#include "os/path_text.hpp"

namespace vemtra::local_startup {
namespace {

namespace fs = std::filesystem;

const fs::path kDataFolderName = "data";
const fs::path kDatabaseName = "vemtra.db";

// Every refusal is kind InvalidData. It shows the sentence and the "data" folder under the roaming
// folder, not the folder that held the saved data.
std::unexpected<IoError> refuse(std::string_view sentence, const fs::path& data_dir) {
  return io_error(IoErrorKind::InvalidData,
                  fmt::format(fmt::runtime(kDatabaseMessage), sentence, os::display_path(data_dir)));
}

// True when the folder's first entry is the end of its listing.
IoResult<bool> is_empty_folder(const fs::path& folder) {
  // Only the first entry is read. A listing or read error is returned unchanged rather than
  // treated as non-empty.
  auto listing = os::list_entries(folder);
  if (!listing) return std::unexpected(listing.error());
  auto first = listing->next();
  if (!first) return std::unexpected(first.error());
  return !first->has_value();
}

// One entry of a per-user folder: only an empty directory "data", where allowed.
IoResult<bool> entry_holds_no_saved_data(const os::DirectoryEntry& entry, bool allow_data_folder) {
  // Without the allowance, any entry at all counts as saved data. The name must match "data"
  // exactly, including case.
  if (!allow_data_folder) return false;
  if (entry.name.native() != kDataFolderName.native()) return false;
  auto status = os::read_entry_status(entry.path);
  if (!status) return std::unexpected(status.error());
  if (!status->is_directory()) return false;
  return is_empty_folder(entry.path);
}

}  // namespace

IoResult<bool> check_existing_database(const fs::path& roaming_data_dir, const fs::path& local_data_dir) {
  const fs::path data_dir = roaming_data_dir / kDataFolderName;
  auto database = os::read_entry_status(data_dir / kDatabaseName);
  // The database is judged before either folder is listed. A link, a directory or a zero-byte file
  // refuses as invalid. Any status error other than NotFound refuses as unreadable.
  if (database) {
    // The content is not read: any non-empty file counts.
    if (database->is_symbolic_link() || database->has(os::kFileAttributeDirectory) || database->size == 0) {
      return refuse(kInvalidDatabaseSentence, data_dir);
    }
    return true;
  }
  if (database.error().kind() != IoErrorKind::NotFound) return refuse(kUnreadableDatabaseSentence, data_dir);

  // An error while checking a folder refuses the same way as saved data. This is the "could not
  // verify it" case of kMissingDatabaseSentence.
  auto roaming_clean = dir_holds_no_saved_data(roaming_data_dir, true);
  if (!roaming_clean || !*roaming_clean) return refuse(kMissingDatabaseSentence, data_dir);
  // When both paths name the same folder, the second check is skipped. Without the allowance, the
  // empty "data" folder just accepted would count as saved data and refuse a fresh install.
  if (same_path(local_data_dir, roaming_data_dir)) return false;
  auto local_clean = dir_holds_no_saved_data(local_data_dir, false);
  if (!local_clean || !*local_clean) return refuse(kMissingDatabaseSentence, data_dir);
  return false;
}

IoResult<bool> dir_holds_no_saved_data(const fs::path& folder, bool allow_data_folder) {
  auto status = os::read_entry_status(folder);
  if (!status) {
    if (status.error().kind() == IoErrorKind::NotFound) return true;
    return std::unexpected(status.error());
  }
  // A file or a link where the folder should be is reported as saved data, not as an error.
  if (!status->has(os::kFileAttributeDirectory) || status->is_symbolic_link()) return false;
  auto listing = os::list_entries(folder);
  if (!listing) return std::unexpected(listing.error());
  // The listing stops at the first entry that holds data or fails, and returns that result. For
  // example, an empty "data" folder plus a file "x" gives false at "x".
  for (;;) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return true;
    auto clean = entry_holds_no_saved_data(**entry, allow_data_folder);
    if (!clean || !*clean) return clean;
  }
}

}  // namespace vemtra::local_startup
