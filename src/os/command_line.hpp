// The command-line arguments this process was started with, as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace vemtra::os {

// The program's own name first. Windows: CommandLineToArgvW over
// GetCommandLineW. POSIX: /proc/self/cmdline, decoded lossily.
std::vector<std::string> command_line_arguments();

}  // namespace vemtra::os
