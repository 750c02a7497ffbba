// POSIX only: this user's home folder, shared by the known folders and the
// single-instance channel's fallback folder.
#pragma once

#include <filesystem>

#include "support/io_error.hpp"

namespace vemtra::os::posix {

// $HOME where it is absolute, else the user database's entry.
IoResult<std::filesystem::path> home_folder();

}  // namespace vemtra::os::posix
