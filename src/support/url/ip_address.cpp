// The IPv4 and IPv6 parsers and serialisers of the WHATWG URL standard.
#include "support/url/ip_address.hpp"

#include <fmt/format.h>

#include <vector>

namespace vemtra::url {
namespace {

// Larger than any value an IPv4 part may take, so a long part saturates
// here instead of overflowing and still fails the range checks.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

// Always returns at least one part: "" gives [""], "a..b" gives ["a", "", "b"] and a trailing dot
// gives a trailing empty part, which the callers strip themselves.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Returns -1 both for a non-digit and for a digit that is too large for the radix, so '8' in radix
// 8 and 'a' in radix 10 both fail.
int digit_value(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < radix ? v : -1;
}

// "0x"/"0X" means hex, a leading "0" octal, otherwise decimal; "0x" alone is 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part, as in "1..2", is not a number.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone is left empty after its prefix goes, skips the loop and yields 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The value is at most 2^40 before each multiply, so value * 16 + 15 stays far below 2^64 and
    // cannot wrap.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_digit(char32_t c) {
  // Code points of U+0080 and above are rejected before the narrowing cast, so no non-ASCII code
  // point can turn into a hex digit.
  return c < 0x80 ? digit_value(static_cast<char>(c), 16) : -1;
}

// The dotted IPv4 tail of an IPv6 address, written into two pieces.
bool parse_embedded_ipv4(std::u32string_view input, std::size_t& pointer,
                         Ipv6Address& address, int& piece_index) {
  // The four numbers fill two pieces, so the tail needs pieces 6 and 7 to be free.
  if (piece_index > 6) return false;
  int numbers_seen = 0;
  while (pointer < input.size()) {
    int value = -1;
    // Every number after the first must be preceded by exactly one dot, and a fifth number fails.
    if (numbers_seen > 0) {
      if (input[pointer] != '.' || numbers_seen >= 4) return false;
      ++pointer;
    }
    // Each number needs at least one digit, so "1.2.3." and "1..2.3" fail.
    if (pointer >= input.size() || !is_ascii_digit(input[pointer])) return false;
    while (pointer < input.size() && is_ascii_digit(input[pointer])) {
      const int number = static_cast<int>(input[pointer] - '0');
      if (value == -1) value = number;
      else if (value == 0) return false;
      else value = value * 10 + number;
      if (value > 255) return false;
      ++pointer;
    }
    auto& piece = address.pieces[static_cast<std::size_t>(piece_index)];
    // Each number shifts into the low byte of the current piece, so "192.168" makes 0xC0A8. This
    // relies on the piece still holding its initial zero.
    piece = static_cast<std::uint16_t>(piece * 0x100 + value);
    ++numbers_seen;
    // After the second and the fourth number the next piece starts.
    if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
  }
  return numbers_seen == 4;
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
  std::vector<std::string_view> parts = split_on_dots(ascii_domain);
  // A single trailing empty part is dropped, so "example.1." checks "1". An empty domain, or one
  // with no other part, does not end in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All digits counts even when the part is not a valid number, such as "09" read as octal. Such a
  // host then fails as IPv4 instead of becoming a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<Ipv4Address> parse_ipv4(std::string_view ascii_domain) {
  std::vector<std::string_view> parts = split_on_dots(ascii_domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every number but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the bytes that the others leave. For "127.1" the numbers are [127, 1],
  // last_bits is 24, and the value is 1 + (127 << 24) = 0x7F000001, which is 127.0.0.1. A single
  // number may use all 32 bits.
  const std::size_t last_bits = 8 * (5 - numbers.size());
  // A saturated value of 2^40 is at least 2^32, so it always fails here.
  if (numbers.back() >= (std::uint64_t{1} << last_bits)) return std::nullopt;
  std::uint64_t value = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // The i-th leading number goes into byte 3 - i, counting from the low end.
    value += numbers[i] << (8 * (3 - i));
  }
  return Ipv4Address{static_cast<std::uint32_t>(value)};
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address;
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  if (!input.empty() && input[0] == ':') {
    // A lone leading ':' fails. A leading "::" is consumed here, piece 0 is left zero and
    // compression is marked at piece 1.
    if (input.size() < 2 || input[1] != ':') return std::nullopt;
    pointer = 2;
    compress = ++piece_index;
  }
  while (pointer < input.size()) {
    // All eight pieces are already filled, so more text cannot fit.
    if (piece_index == 8) return std::nullopt;
    // A ':' at the start of a piece can only be the second colon of "::", because the single
    // separating colon is consumed after each piece. A second "::" fails.
    if (input[pointer] == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    int value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth digit is then neither ':' nor '.' and fails below.
    while (length < 4 && pointer < input.size() && hex_digit(input[pointer]) >= 0) {
      value = value * 0x10 + hex_digit(input[pointer]);
      ++pointer;
      ++length;
    }
    // A '.' means the digits just read begin an IPv4 tail. The pointer goes back to them, and the
    // tail must take the rest of the input, hence the break.
    if (pointer < input.size() && input[pointer] == '.') {
      // "::.1" has no digits before the dot and fails.
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (!parse_embedded_ipv4(input, pointer, address, piece_index)) return std::nullopt;
      break;
    }
    if (pointer < input.size() && input[pointer] == ':') {
      ++pointer;
      // A trailing single colon, as in "1::2:", fails.
      if (pointer >= input.size()) return std::nullopt;
    } else if (pointer < input.size()) {
      return std::nullopt;
    }
    address.pieces[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // The pieces written after the "::" move to the end, from the last one backwards. "1::2"
    // leaves [1, 2, 0, ...] with piece_index 2 and compress 1. The one swap exchanges pieces 7 and
    // 1, giving [1, 0, 0, 0, 0, 0, 0, 2].
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address.pieces[static_cast<std::size_t>(piece_index)],
                address.pieces[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::" all eight pieces must be given.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(Ipv4Address address) {
  const std::uint32_t v = address.value;
  return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is compressed.
  int compress = -1;
  // Because best_length starts at 1, a single zero piece is never compressed. The strict
  // comparison keeps the first of two runs of equal length.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address.pieces[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    // The scan jumps past a whole zero run, or moves one step past a non-zero piece.
    i = (j == i) ? i + 1 : j;
  }
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    const std::uint16_t piece = address.pieces[static_cast<std::size_t>(i)];
    // The compressed run is maximal, so the first non-zero piece after it ends the skipping.
    if (ignore_zero && piece == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // At i == 0 both colons are written. Otherwise the previous piece already wrote one. [1, 0,
      // 0, 0, 0, 0, 0, 2] gives "1:" + ":" + "2" = "1::2", and a run that reaches the end gives
      // "1::".
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    out += fmt::format("{:x}", piece);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace vemtra::url
