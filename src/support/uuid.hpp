// UUID version 4 (random) from the operating system's random source, and
// UUIDs read back from text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra {

using UuidBytes = std::array<std::uint8_t, 16>;

IoResult<UuidBytes> new_uuid_v4();

// Lower-case hyphenated 8-4-4-4-12 text, 36 characters.
std::string uuid_text(const UuidBytes& uuid);

// A fresh version 4 UUID as text.
IoResult<std::string> new_uuid_v4_text();

// A UUID of any version and variant in one of four text forms: 32
// hexadecimal digits; hyphenated 8-4-4-4-12; hyphenated inside "{" "}";
// "urn:uuid:" and the hyphenated form. Digits in either case; nothing else.
std::optional<UuidBytes> parse_uuid(std::string_view text);

}  // namespace vemtra
