// The strict path rules: the text is judged first, then every level on disk,
// top first, with only the system's own links followed on the way.
#include "local_startup/data_path_checks.hpp"

#include <algorithm>
#include <optional>

#include "local_startup/path_comparison.hpp"
#include "local_startup/persistent_media_error.hpp"
#include "os/file.hpp"
#include "os/folders.hpp"
#include "os/fs.hpp"
#include "os/path_syntax.hpp"

namespace vemtra::local_startup {
namespace {

using Char = std::filesystem::path::value_type;
using StringType = std::filesystem::path::string_type;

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

// As many links as the kernel follows in one path (MAXSYMLINKS): a loop of
// links ends in a refusal, never a hang.
constexpr int kMaxLinksFollowed = 40;

// The walk down one path: the folder reached so far, with every link on the
// way resolved, so that each level is a plain directory or a link the
// system made for its own layout (Linux: /home on ostree systems), never one
// at or below the user's data home. Windows has no such links.
class LevelWalk {
 public:
  LevelWalk(const os::ParsedPath& parsed, const detail::LevelCreator& create_level)
      : parsed_(parsed), folder_(parsed.level_text(0)), create_level_(create_level) {}

  // The next component of the path itself: `written` is its level as the
  // caller wrote it.
  IoResult<void> enter(const StringType& name, const std::filesystem::path& written, bool create_missing) {
    const std::filesystem::path level = joined(name);
    auto status = os::read_entry_status(level);
    if (status) return enter_existing(level, *status, written);
    if (!create_missing || status.error().kind() != IoErrorKind::NotFound) return refuse();
    // Another process may make the level first; what counts is what is there afterwards.
    auto made = create_level_(level);
    if (!made && made.error().kind() != IoErrorKind::AlreadyExists) return refuse();
    if (!is_plain_directory(level)) return refuse();
    folder_ = level;
    return {};
  }

 private:
  IoResult<void> enter_existing(const std::filesystem::path& level, const os::EntryStatus& status,
                                const std::filesystem::path& written) {
    if (status.is_plain_directory()) {
      folder_ = level;
      return {};
    }
    if (!status.is_symbolic_link()) return refuse();
    const auto target = os::system_link_target(level);
    if (!target || is_in_data_home(written) || is_in_data_home(level) || links_left_-- == 0) return refuse();
    return follow(*target, written);
  }

  // Walks the link's target in its place; nothing is created inside it.
  IoResult<void> follow(const std::filesystem::path& target, const std::filesystem::path& written) {
    const os::ParsedPath parsed = os::parse_path(target);
    if (parsed.absolute) folder_ = parsed.level_text(0);
    for (const auto& component : parsed.components) {
      if (component.kind == os::ComponentKind::ParentDir) {
        folder_ = parent_of_folder();
      } else if (component.kind == os::ComponentKind::Normal) {
        if (auto entered = enter_target_level(component.text, written); !entered) return entered;
      }
    }
    return {};
  }

  IoResult<void> enter_target_level(const StringType& name, const std::filesystem::path& written) {
    const std::filesystem::path level = joined(name);
    auto status = os::read_entry_status(level);
    if (!status) return refuse();
    return enter_existing(level, *status, written);
  }

  // The folder's level text with one more component, as level_text joins them.
  std::filesystem::path joined(const StringType& name) const {
    StringType text = folder_.native();
    if (!text.ends_with(parsed_.separator)) text += parsed_.separator;
    return std::filesystem::path(text + name);
  }

  // Every level of the folder is a plain directory, so its parent is a matter of text.
  std::filesystem::path parent_of_folder() const {
    const StringType& text = folder_.native();
    const auto last = text.rfind(parsed_.separator);
    const StringType root = parsed_.level_text(0);
    if (last == StringType::npos || last < root.size()) return std::filesystem::path(root);
    return std::filesystem::path(text.substr(0, last));
  }

  // No link at or below the user's data home is the system's layout; when
  // that folder is unknown, no link is.
  bool is_in_data_home(const std::filesystem::path& level) {
    if (!data_home_) data_home_ = os::roaming_app_data_folder();
    return !*data_home_ || path_starts_with(level, **data_home_);
  }

  const os::ParsedPath& parsed_;
  std::filesystem::path folder_;
  const detail::LevelCreator& create_level_;
  int links_left_ = kMaxLinksFollowed;
  std::optional<IoResult<std::filesystem::path>> data_home_;
};

}  // namespace

IoResult<void> check_dir_path(const std::filesystem::path& path, bool create_missing) {
  return detail::check_dir_path_with(path, create_missing, os::create_directory);
}

namespace detail {

IoResult<void> check_dir_path_with(const std::filesystem::path& path, bool create_missing,
                                   const LevelCreator& create_level) {
  const os::ParsedPath parsed = os::parse_path(path);
  if (!is_strict_local_path(path, parsed)) return refuse();
  LevelWalk walk(parsed, create_level);
  for (std::size_t depth = 1; depth <= parsed.components.size(); ++depth) {
    const std::filesystem::path written(parsed.level_text(depth));
    if (auto entered = walk.enter(parsed.components[depth - 1].text, written, create_missing); !entered) {
      return entered;
    }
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
