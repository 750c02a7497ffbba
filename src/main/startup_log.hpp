// startup.log: the shell's own start-up diagnostics, one line per call, in
// the data folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace vemtra {

// Appends the message and a line feed to startup.log in `folder`. Opens and
// closes the file each time; never fails: a line that cannot be written is
// simply missing.
void append_startup_log(const std::filesystem::path& folder, std::string_view message);

}  // namespace vemtra
