// Text helpers shared by every layer: the Unicode White_Space trim, control
// characters, UTF-8 validation and lossy decoding, and UTF-8 <-> UTF-16 conversion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vemtra {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// One code point decoded from the front of valid UTF-8, or none when the
// front is not a well-formed sequence.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};
std::optional<DecodedCodePoint> decode_utf8_front(std::string_view text);

// Removes White_Space characters from both ends; the text must be valid UTF-8
// (invalid bytes are never trimmed).
std::string_view trim_white_space(std::string_view text);

// True when the text contains any White_Space character.
bool contains_white_space(std::string_view text);

// The control characters (general category Cc): U+0000..U+001F and
// U+007F..U+009F.
bool is_control_character(char32_t c);

// True when the text contains any control character.
bool contains_control_character(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Characters outside the Basic Multilingual Plane become surrogate pairs;
// invalid UTF-8 is decoded lossily first.
std::u16string utf8_to_utf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

void append_utf8(std::string& out, char32_t c);

// The longest front of valid UTF-8 text that is at most `max_bytes` long
// and ends between two code points.
std::string_view utf8_front_within(std::string_view text, std::size_t max_bytes);

}  // namespace vemtra
