/*
 * UTF-8 and UTF-16 helpers built on decode_utf8_front, which accepts a sequence only when
 * valid_prefix_length finds each of its bytes inside the range allowed after its lead byte.
 * Validation, trimming, searching and both conversions walk the text by repeated front decoding;
 * decode_utf8_lossy also uses valid_prefix_length to decide how many bytes one U+FFFD replaces. No
 * state is kept between calls.
 */
#include "support/text.hpp"

#include <algorithm>

namespace vemtra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed prefix of a sequence that starts with `lead`
// (Unicode table 3-7), used to find maximal invalid subparts.
std::size_t valid_prefix_length(std::string_view s) {
  // Requires non-empty `s`. Lead bytes outside the table (ASCII, continuation bytes, C0, C1 and F5
  // to FF) give 0.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t need = 0;
  // The narrowed second-byte ranges after E0, ED, F0 and F4 exclude overlong forms, surrogates and
  // values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
  else if (b0 >= 0xE1 && b0 <= 0xEC) need = 2;
  else if (b0 == 0xED) { need = 2; hi = 0x9F; }
  else if (b0 >= 0xEE && b0 <= 0xEF) need = 2;
  else if (b0 == 0xF0) { need = 3; lo = 0x90; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
  else return 0;
  std::size_t i = 1;
  // Stops at the end of the text: for a final E2 82 the result is 2, not 3, so the pair is one
  // invalid subpart.
  for (; i <= need && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const bool ok = (i == 1) ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
  }
  return i;  // 1 + number of acceptable trailing bytes seen
}

std::size_t sequence_length(unsigned char b0) {
  // Meaningful only once valid_prefix_length has accepted the lead byte; for a stray continuation
  // byte it says 2 while that check gives 0, so decoding fails.
  if (b0 < 0x80) return 1;
  if (b0 < 0xE0) return 2;
  if (b0 < 0xF0) return 3;
  return 4;
}

std::optional<DecodedCodePoint> decode_utf8_back(std::string_view text) {
  // Steps back over up to three continuation bytes to a lead byte, front-decodes from there and
  // requires the sequence to end exactly at the text's end, so trailing stray bytes give none.
  std::size_t start = text.size();
  for (int n = 0; n < 4 && start > 0; ++n) {
    --start;
    if (!is_continuation(static_cast<unsigned char>(text[start]))) break;
  }
  auto cp = decode_utf8_front(text.substr(start));
  if (!cp || start + cp->length != text.size()) return std::nullopt;
  return cp;
}

// Invalid bytes are skipped, never matched.
bool contains_code_point(std::string_view text, bool (*matches)(char32_t)) {
  while (!text.empty()) {
    auto cp = decode_utf8_front(text);
    if (!cp) {
      text.remove_prefix(1);
      continue;
    }
    if (matches(cp->value)) return true;
    text.remove_prefix(cp->length);
  }
  return false;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<DecodedCodePoint> decode_utf8_front(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return DecodedCodePoint{b0, 1};
  const std::size_t len = sequence_length(b0);
  if (valid_prefix_length(text) != len) return std::nullopt;
  // Keeps the lead byte's payload bits (mask 0x1F, 0x0F or 0x07); E2 82 AC gives 0x2, then 0x82,
  // then 0x20AC.
  char32_t value = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return DecodedCodePoint{value, len};
}

std::string_view trim_white_space(std::string_view text) {
  // Each end stops at the first code point that is not White_Space or cannot be decoded.
  while (auto cp = decode_utf8_front(text)) {
    if (!is_white_space(cp->value)) break;
    text.remove_prefix(cp->length);
  }
  while (auto cp = decode_utf8_back(text)) {
    if (!is_white_space(cp->value)) break;
    text.remove_suffix(cp->length);
  }
  return text;
}

bool contains_white_space(std::string_view text) { return contains_code_point(text, is_white_space); }

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool contains_control_character(std::string_view text) { return contains_code_point(text, is_control_character); }

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto cp = decode_utf8_front(bytes);
    if (!cp) return false;
    bytes.remove_prefix(cp->length);
  }
  return true;
}

std::string_view utf8_front_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Backs up from the byte just past the limit until it is not a continuation byte: for "aé" (61
  // C3 A9) and max_bytes 2 the cut falls before C3, giving "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t c) {
  // One to four bytes by value: U+20AC is at least 0x800 and below 0x10000, so it becomes E2 82
  // AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto cp = decode_utf8_front(bytes)) {
      out.append(bytes.substr(0, cp->length));
      bytes.remove_prefix(cp->length);
      continue;
    }
    append_utf8(out, kReplacement);
    // Skips the maximal invalid subpart, at least one byte: F0 9F 41 loses F0 9F to one U+FFFD and
    // keeps the A.
    bytes.remove_prefix(std::max<std::size_t>(1, valid_prefix_length(bytes)));
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  // Afterwards every front decode succeeds, so the loop below reaches the end.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  std::u16string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  while (auto cp = decode_utf8_front(rest)) {
    char32_t c = cp->value;
    // U+1F600 less 0x10000 is 0xF600, giving D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    rest.remove_prefix(cp->length);
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one is combined and both units are consumed.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace vemtra
