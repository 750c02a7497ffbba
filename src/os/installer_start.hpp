// Starting a kept installer as a plain child of this process: it gets this
// process's environment, working folder and standard streams, is not waited
// for, and nothing of it is kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra::os {

// Windows: CreateProcessW with the program as application name, the command
// line of the program in double quotes and the arguments, no creation flag
// but CREATE_UNICODE_ENVIRONMENT, a STARTUPINFOW with no flags, and no handle
// inherited: the system passes on the standard handles by its default rule.
// POSIX: the program with the three standard streams of this process.
// Success means that the process was created.
IoResult<void> start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace vemtra::os
