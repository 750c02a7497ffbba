// The kept update's version file, read at the next launch.
#pragma once

#include <string_view>

#include "support/io_error.hpp"
#include "support/semver.hpp"

namespace vemtra::updater {

// The version from the file's UTF-8 text, trimmed of Unicode White_Space.
IoResult<SemanticVersion> parse_pending_version(std::string_view text);

}  // namespace vemtra::updater
