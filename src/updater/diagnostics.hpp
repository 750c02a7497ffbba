// The update manager's diagnostics: one "[updater] " line each on standard
// error, dropped silently when the process has no standard error.
#pragma once

#include <string_view>

namespace vemtra::updater {

void write_updater_line(std::string_view text);

}  // namespace vemtra::updater
