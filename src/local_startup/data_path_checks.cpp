// The strict path rules: the text is judged first, then every level on disk, top first.
#include "local_startup/data_path_checks.hpp"

#include <algorithm>

#include "local_startup/persistent_media_error.hpp"
#include "os/file.hpp"
#include "os/fs.hpp"
#include "os/path_syntax.hpp"

namespace vemtra::local_startup {
namespace {

using Char = std::filesystem::path::value_type;

std::unexpected<IoError> refuse() { return std::unexpected(persistent_media_error()); }

bool has_forbidden_character(const std::basic_string<Char>& name) {
  return std::any_of(name.begin(), name.end(),
                     [](Char c) { return c == Char('/') || c == Char(':'); });
}

// The rules that judge the text alone, before anything on disk is touched.
bool is_strict_local_path(const std::filesystem::path& path, const os::ParsedPath& parsed) {
  if (!parsed.absolute || !parsed.local_volume) return false;
  if (parsed.verbatim() && path.native().find(Char('/')) != std::filesystem::path::string_type::npos) {
    return false;
  }
  return std::all_of(parsed.components.begin(), parsed.components.end(), [](const auto& c) {
    return c.kind == os::ComponentKind::Normal && !has_forbidden_character(c.text);
  });
}

bool is_plain_directory(const std::filesystem::path& level) {
  auto status = os::read_entry_status(level);
  return status && status->is_plain_directory();
}

IoResult<void> check_level(const std::filesystem::path& level, bool create_missing,
                           const detail::LevelCreator& create_level) {
  auto status = os::read_entry_status(level);
  if (status) {
    if (!status->is_plain_directory()) return refuse();
    return {};
  }
  if (!create_missing || status.error().kind() != IoErrorKind::NotFound) return refuse();
  // Another process may make the level first; what counts is what is there afterwards.
  auto made = create_level(level);
  if (!made && made.error().kind() != IoErrorKind::AlreadyExists) return refuse();
  if (!is_plain_directory(level)) return refuse();
  return {};
}

}  // namespace

IoResult<void> check_dir_path(const std::filesystem::path& path, bool create_missing) {
  return detail::check_dir_path_with(path, create_missing, os::create_directory);
}

namespace detail {

IoResult<void> check_dir_path_with(const std::filesystem::path& path, bool create_missing,
                                   const LevelCreator& create_level) {
  const os::ParsedPath parsed = os::parse_path(path);
  if (!is_strict_local_path(path, parsed)) return refuse();
  for (std::size_t depth = 1; depth <= parsed.components.size(); ++depth) {
    const std::filesystem::path level(parsed.level_text(depth));
    if (auto checked = check_level(level, create_missing, create_level); !checked) return checked;
  }
  return {};
}

}  // namespace detail

IoResult<void> check_well_known_file(const std::filesystem::path& path) {
  auto status = os::read_entry_status(path);
  if (!status) {
    if (status.error().kind() == IoErrorKind::NotFound) return {};
    return refuse();
  }
  const auto not_a_file = os::kFileAttributeDirectory | os::kFileAttributeReparsePoint;
  if (status->has(not_a_file)) return refuse();
  auto file = os::open_for_read(path, os::LinkPolicy::NoFollow);
  if (!file) return refuse();
  auto opened = file->read_status();
  if (!opened || opened->has(not_a_file) || opened->link_count != 1) return refuse();
  return {};
}

}  // namespace vemtra::local_startup
