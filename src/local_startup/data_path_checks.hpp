// The strict rules for the data folder's paths: every level a plain
// directory on a local drive, every well-known file a single-link regular
// file. Each refusal is the persistent-media error.
#pragma once

#include <filesystem>
#include <functional>

#include "support/io_error.hpp"

namespace vemtra::local_startup {

// Accepts an absolute local-drive path whose every level is a plain
// directory; with `create_missing`, creates missing levels one at a time,
// top first. Levels it created stay, also when a later level is refused.
// A link that only the system could have made (Linux: owned by root, for a
// user other than root) is followed where it is not at or below the user's
// data home: it is the system's layout, not a redirection of the data. Its
// target is walked by the same rules and nothing is created inside it.
IoResult<void> check_dir_path(const std::filesystem::path& path, bool create_missing);

// Accepts an absent file, or a regular file with exactly one link and no
// reparse point. The content is not read.
IoResult<void> check_well_known_file(const std::filesystem::path& path);

namespace detail {

using LevelCreator = std::function<IoResult<void>(const std::filesystem::path&)>;

// check_dir_path with the one-level creation handed in, so that a test can
// play another process that makes the level just before this one does.
IoResult<void> check_dir_path_with(const std::filesystem::path& path, bool create_missing,
                                   const LevelCreator& create_level);

}  // namespace detail
}  // namespace vemtra::local_startup
