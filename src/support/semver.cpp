/*
 * Parses, orders and prints semantic versions. parse_semantic_version reads the three numbers with
 * read_number, splits what follows at the first '+', and passes the part after a leading '-' and
 * the part after the '+' to read_identifiers; every failure is an InvalidData error built by
 * invalid. operator<=> compares the numbers, then pre-release lists through compare_pre_release,
 * then build lists through compare_build, both walking the lists with compare_lists.
 * semantic_version_text rebuilds the text, which for a parsed version is the input itself.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace vemtra {
namespace {

constexpr std::string_view kInvalidVersion = "invalid semantic version: ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool is_numeric(std::string_view id) { return std::all_of(id.begin(), id.end(), is_digit); }

// Appends each reason in order, so invalid("missing ", "major version") gives "invalid semantic
// version: missing major version".
template <typename... Parts>
std::unexpected<IoError> invalid(const Parts&... reason) {
  std::string message(kInvalidVersion);
  (message.append(reason), ...);
  return io_error(IoErrorKind::InvalidData, std::move(message));
}

// Reads one version number from the front of `rest`, consuming it.
IoResult<std::uint64_t> read_number(std::string_view& rest, std::string_view name) {
  std::size_t length = 0;
  while (length < rest.size() && is_digit(rest[length])) ++length;
  if (length == 0) return invalid("missing ", name);
  // A lone "0" is allowed; "01" is refused.
  if (length > 1 && rest[0] == '0') return invalid("leading zero in ", name);
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : rest.substr(0, length)) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses when value * 10 + digit would pass the maximum: with value 1844674407370955161,
    // digit 5 still fits (18446744073709551615) and digit 6 is refused.
    if (value > (kMax - digit) / 10) return invalid(name, " does not fit 64 bits");
    value = value * 10 + digit;
  }
  // The digits are consumed only on success.
  rest.remove_prefix(length);
  return value;
}

IoResult<std::vector<std::string>> read_identifiers(std::string_view text, bool pre_release) {
  const std::string_view part = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> ids;
  for (;;) {
    const auto dot = text.find('.');
    const auto id = text.substr(0, dot);
    // An empty piece refuses "1.0.0-", "1.0.0-a..b" and a trailing dot.
    if (id.empty()) return invalid("empty identifier in ", part);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return invalid("character outside [0-9A-Za-z-] in ", part);
    }
    // Only pre-release identifiers must be free of leading zeros; build metadata such as "001" is
    // kept.
    if (pre_release && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
      return invalid("leading zero in a numeric pre-release identifier");
    }
    ids.emplace_back(id);
    if (dot == std::string_view::npos) return ids;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers by value (their digits, which carry no leading zeros
// here), below alphanumeric ones; alphanumeric ones in ASCII order.
std::strong_ordering compare_pre_release_id(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros a longer digit string is a larger number, and equal lengths compare as
    // text, so "9" < "10" and arbitrarily long numbers never overflow.
    if (auto c = a.size() <=> b.size(); c != 0) return c;
    return a <=> b;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// As above, but build identifiers may have leading zeros: equal values are
// told apart by their full length (0 < 00 < 1 < 01 < 2 < 10). The empty
// identifier that stands for absent metadata counts as numeric zero.
std::strong_ordering compare_build_id(std::string_view a, std::string_view b) {
  // The empty identifier is numeric, since all_of holds on an empty range.
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Strips leading zeros; for an all-zero id find_first_not_of gives npos and the min makes the
    // value empty, so "0" and "00" tie on value and their full lengths, 1 and 2, decide.
    const auto a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const auto b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
    if (auto c = a_value <=> b_value; c != 0) return c;
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

template <typename Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   Compare compare_id) {
  // When identifiers agree up to the shorter length, the longer list ranks higher, so rc.1 <
  // rc.1.a.
  const auto common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_id(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_pre_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A release ranks above every pre-release of the same version.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  return compare_lists(a, b, compare_pre_release_id);
}

std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Absent metadata becomes one empty identifier, a numeric zero of length 0, which ranks below
  // "0" and below any alphanumeric first identifier.
  static const std::vector<std::string> kAbsent{std::string()};
  return compare_lists(a.empty() ? kAbsent : a, b.empty() ? kAbsent : b, compare_build_id);
}

}  // namespace

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (auto c = compare_pre_release(a.pre_release, b.pre_release); c != 0) return c;
  return compare_build(a.build, b.build);
}

IoResult<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;
  std::uint64_t* const numbers[] = {&version.major, &version.minor, &version.patch};
  const std::string_view names[] = {"major version", "minor version", "patch version"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (rest.empty() || rest[0] != '.') return invalid("expected '.' before ", names[i]);
      rest.remove_prefix(1);
    }
    auto number = read_number(rest, names[i]);
    if (!number) return std::unexpected(number.error());
    *numbers[i] = *number;
  }
  // Only the first '+' splits; a later '+' is refused by read_identifiers as an invalid character.
  const auto plus = rest.find('+');
  auto pre = rest.substr(0, plus);
  if (!pre.empty()) {
    // So "1.0.0x" is refused, while "1.0.0+b" leaves this part empty.
    if (pre[0] != '-') return invalid("unexpected character after the patch version");
    auto ids = read_identifiers(pre.substr(1), true);
    if (!ids) return std::unexpected(ids.error());
    version.pre_release = std::move(*ids);
  }
  if (plus != std::string_view::npos) {
    auto ids = read_identifiers(rest.substr(plus + 1), false);
    if (!ids) return std::unexpected(ids.error());
    version.build = std::move(*ids);
  }
  return version;
}

std::string semantic_version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                     std::to_string(version.patch);
  // Writes `lead` before the first identifier and '.' between the rest; an empty list adds
  // nothing.
  const auto append = [&text](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      text += i == 0 ? lead : '.';
      text += ids[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return text;
}

bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& running) {
  return candidate > running;
}

}  // namespace vemtra
