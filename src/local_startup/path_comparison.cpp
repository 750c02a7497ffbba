// Path comparison on parsed paths, so that separators and spellings do not matter.
#include "local_startup/path_comparison.hpp"

#include <algorithm>

#include "os/path_syntax.hpp"

namespace vemtra::local_startup {
namespace {

using Char = std::filesystem::path::value_type;

// Only a to z are folded, so non-ASCII letters in a prefix must match exactly.
Char ascii_upper(Char c) { return (c >= Char('a') && c <= Char('z')) ? Char(c - 'a' + 'A') : c; }

// The prefix kind and text length must match first. Only drive prefixes ignore case, so "c:"
// equals "C:"; any other prefix text must be identical.
bool same_prefix(const os::ParsedPath& a, const os::ParsedPath& b) {
  if (a.prefix != b.prefix || a.prefix_text.size() != b.prefix_text.size()) return false;
  const bool drive = a.prefix == os::PathPrefix::Drive || a.prefix == os::PathPrefix::VerbatimDrive;
  if (!drive) return a.prefix_text == b.prefix_text;
  return std::equal(a.prefix_text.begin(), a.prefix_text.end(), b.prefix_text.begin(),
                    [](Char x, Char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Components are compared with ==, so their case matters. Only the drive prefix is
// case-insensitive.
bool parsed_starts_with(const os::ParsedPath& path, const os::ParsedPath& base) {
  if (!same_prefix(path, base) || path.has_root != base.has_root) return false;
  if (base.components.size() > path.components.size()) return false;
  return std::equal(base.components.begin(), base.components.end(), path.components.begin());
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto pa = os::parse_path(a);
  const auto pb = os::parse_path(b);
  // Equal component counts, together with a shared start, mean every component matches.
  return pa.components.size() == pb.components.size() && parsed_starts_with(pa, pb);
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  return parsed_starts_with(os::parse_path(path), os::parse_path(base));
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  const auto parsed = os::parse_path(path);
  // A path with no components gives none. Otherwise the result is the level text one component
  // shorter.
  if (parsed.components.empty()) return std::nullopt;
  return std::filesystem::path(parsed.level_text(parsed.components.size() - 1));
}

}  // namespace vemtra::local_startup
