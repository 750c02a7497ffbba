// Windows only: the command line CreateProcessW is given.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os {

// The program path in double quotes, then each argument after a single space
// in the form the C runtime's command-line parser reads back. A program path
// holding a quotation mark is refused.
IoResult<std::wstring> quoted_command_line(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);

}  // namespace vemtra::os
