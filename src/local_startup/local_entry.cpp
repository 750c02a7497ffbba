// Reads the entry line out of the migration script's standard output.
#include "local_startup/local_entry.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace vemtra {
namespace {

// A last line without LF keeps a CR at its end: only CR LF is a line break.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_entry_line(std::string_view line) { return line.starts_with(kLocalEntryPrefix); }

std::optional<std::string_view> known_entry_path(std::string_view value) {
  for (std::string_view path : kLocalEntryPaths) {
    if (path == value) return path;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string_view, std::string_view> parse_local_entry(std::string_view output) {
  const std::vector<std::string_view> lines = split_lines(output);
  const auto first = std::ranges::find_if(lines, is_entry_line);
  if (first == lines.end()) return std::unexpected(kUnknownLocalSetupState);
  const std::optional<std::string_view> path = known_entry_path(first->substr(kLocalEntryPrefix.size()));
  if (!path) return std::unexpected(kUnknownLocalSetupState);
  if (std::any_of(std::next(first), lines.end(), is_entry_line)) {
    return std::unexpected(kConflictingLocalSetupState);
  }
  return *path;
}

}  // namespace vemtra
