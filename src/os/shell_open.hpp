// Starting a downloaded installer the way the desktop opens a file: the
// program is not waited for and nothing of it is kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os {

// Windows: ShellExecuteW with no owner window, the verb "open", the file,
// the arguments joined by single spaces (one holding a space or quote is
// quoted), no working folder and SW_SHOW. POSIX: the file is run as a
// program with the arguments, its standard streams this process's own.
IoResult<void> shell_open(const std::filesystem::path& file, const std::vector<std::string>& arguments);

}  // namespace vemtra::os
