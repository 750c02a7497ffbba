// Domain to ASCII, label by label. Labels are split on the four dots that
// UTS #46 maps to U+002E, so that plain ASCII labels never depend on the
// system's IDNA library and an "xn--" label is checked the same way on every
// system: it must decode as Punycode to something that is not pure ASCII,
// and converting that back must give the label again.
#include "support/url/domain_to_ascii.hpp"

#include <algorithm>
#include <vector>

#include "os/idna.hpp"
#include "support/text.hpp"
#include "support/url/punycode.hpp"

namespace vemtra::url {
namespace {

// Both systems refuse a label whose ASCII form is longer than 63 characters,
// and mapping and normalisation shorten a label at most fourfold (a letter and
// three marks compose into one), so a longer label could pass only padded
// with code points that the mapping drops. Refusing it first keeps the
// system's conversion cheap: under Wine its time grows with the square of a
// label's length.
constexpr std::size_t kMaxConvertedCodePoints = 4 * 63;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::optional<std::string> system_label_to_ascii(std::string_view label) {
  if (code_point_count(label) > kMaxConvertedCodePoints) return std::nullopt;
  return os::idna_label_to_ascii(label);
}

bool is_label_separator(char32_t c) {
  return c == 0x002E || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

std::vector<std::string> split_labels(std::string_view domain) {
  std::vector<std::string> labels(1);
  const std::string text = decode_utf8_lossy(domain);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto cp = decode_utf8_front(rest);
    const std::size_t length = cp ? cp->length : 1;
    if (cp && is_label_separator(cp->value)) labels.emplace_back();
    else labels.back().append(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  return labels;
}

std::optional<std::string> ace_label_to_ascii(std::string_view label) {
  std::string lower = ascii_lowercase(label);
  const auto decoded = punycode_decode(std::string_view(lower).substr(4));
  if (!decoded || decoded->empty()) return std::nullopt;
  if (std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
    return std::nullopt;
  }
  std::string unicode;
  for (const char32_t c : *decoded) append_utf8(unicode, c);
  const auto again = system_label_to_ascii(unicode);
  if (!again || ascii_lowercase(*again) != lower) return std::nullopt;
  return lower;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label)) {
    if (starts_with_ace_prefix(label)) return ace_label_to_ascii(label);
    return ascii_lowercase(label);
  }
  if (starts_with_ace_prefix(label)) return std::nullopt;
  auto converted = system_label_to_ascii(label);
  if (!converted || !is_ascii(*converted)) return std::nullopt;
  return ascii_lowercase(*converted);
}

bool has_ace_label(std::string_view domain) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    if (starts_with_ace_prefix(domain.substr(start, dot - start))) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii(domain) && !has_ace_label(domain)) {
    std::string lower = ascii_lowercase(domain);
    if (lower.empty()) return std::nullopt;
    return lower;
  }
  std::string result;
  bool first = true;
  for (const std::string& label : split_labels(domain)) {
    const auto ascii = label_to_ascii(label);
    if (!ascii) return std::nullopt;
    if (!first) result.push_back('.');
    result += *ascii;
    first = false;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace vemtra::url
