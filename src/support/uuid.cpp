/*
 * Converts 16-byte UUIDs to and from text and makes random version 4 ones. parse_uuid picks the
 * text form by its length alone and hands the digits, with or without hyphens, to one digit
 * parser. new_uuid_v4 fills every byte from the operating system's random source before it sets
 * the version and variant bits, and new_uuid_v4_text passes that result to the lower-case
 * formatter.
 */
#include "support/uuid.hpp"

#include "os/random.hpp"

namespace vemtra {
namespace {

// Gives 0 to 15 for one hexadecimal digit in either case, and -1 for any other character, which
// the parser turns into a failed parse.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, with a hyphen before the digit pairs that start groups 2 to 5
// when `hyphenated`.
std::optional<UuidBytes> parse_digits(std::string_view text, bool hyphenated) {
  UuidBytes out{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Reads by position without checking the length, so the text must be exactly 32 characters, or
    // 36 when hyphenated. Hyphens come before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12
    // digit groups.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (text[pos++] != '-') return std::nullopt;
    }
    const int high = hex_value(text[pos++]);
    const int low = hex_value(text[pos++]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, the digits "3f" give 3 * 16 + 15 = 63.
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

}  // namespace

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  // A length of 38 is 36 characters inside braces, and 45 is the 9-character "urn:uuid:" prefix
  // followed by 36 characters.
  switch (text.size()) {
    case 32: return parse_digits(text, false);
    case 36: return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with(kUrnPrefix)) return std::nullopt;
      return parse_digits(text.substr(kUrnPrefix.size()), true);
    default: return std::nullopt;
  }
}

IoResult<UuidBytes> new_uuid_v4() {
  UuidBytes bytes{};
  auto filled = os::fill_random(std::as_writable_bytes(std::span(bytes)));
  if (!filled) return std::unexpected(filled.error());
  // Keeps the low four bits and makes the high four bits 4, so 0xA7 becomes 0x47 and the
  // thirteenth digit always reads 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Makes the top two bits 10, so the seventeenth digit is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return bytes;
}

std::string uuid_text(const UuidBytes& uuid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[uuid[i] >> 4];
    out += kHex[uuid[i] & 0x0F];
  }
  return out;
}

IoResult<std::string> new_uuid_v4_text() {
  auto uuid = new_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  return uuid_text(*uuid);
}

}  // namespace vemtra
