// Percent-encoding over the WHATWG URL standard's encode sets.
#include "support/url/percent_encoding.hpp"

#include <optional>

#include "support/text.hpp"

namespace vemtra::url {
namespace {

// This is called only for printable ASCII (0x20 to 0x7E). Each set is built by recursion on the
// smaller set it extends.
bool in_set_above_c0(char32_t c, PercentEncodeSet set) {
  using enum PercentEncodeSet;
  switch (set) {
    case C0Control:
      return false;
    case Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case SpecialQuery:
      return in_set_above_c0(c, Query) || c == '\'';
    case Path:
      return in_set_above_c0(c, Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case Userinfo:
      // The range '[' to ']' covers '[', '\' and ']'.
      return in_set_above_c0(c, Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
  // C0 controls, DEL and every non-ASCII code point are in every set, whichever set is asked for.
  if (c < 0x20 || c > 0x7E) return true;
  return in_set_above_c0(c, set);
}

void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set) {
  if (!in_percent_encode_set(c, set)) {
    // This is only reached for printable ASCII, so the narrowing cast keeps the value.
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  // A code point of several UTF-8 bytes becomes several triplets: U+00E9 becomes "%C3%A9".
  append_utf8(bytes, c);
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A '%' without two hex digits after it, as in "%4g" or a trailing "%4", is copied as it is.
    if (input[i] == '%' && i + 2 < input.size()) {
      const auto high = hex_value(input[i + 1]);
      const auto low = hex_value(input[i + 2]);
      if (high && low) {
        // The byte is written raw, so the result need not be valid UTF-8.
        out.push_back(static_cast<char>((*high << 4) | *low));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace vemtra::url
