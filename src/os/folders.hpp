// The per-user folders the system keeps for applications, the user's
// temporary folder, and the folder of the running executable.
#pragma once

#include <filesystem>

#include "support/io_error.hpp"

namespace vemtra::os {

// Windows: FOLDERID_RoamingAppData. POSIX: $XDG_DATA_HOME, else ~/.local/share.
IoResult<std::filesystem::path> roaming_app_data_folder();

// Windows: FOLDERID_LocalAppData. POSIX: $XDG_STATE_HOME, else ~/.local/state.
IoResult<std::filesystem::path> local_app_data_folder();

// Windows: GetTempPath2W where kernel32 exports it, else GetTempPathW.
// POSIX: $TMPDIR when it is absolute, else /tmp.
IoResult<std::filesystem::path> temp_folder();

// The full path of the running executable.
IoResult<std::filesystem::path> executable_path();

}  // namespace vemtra::os
