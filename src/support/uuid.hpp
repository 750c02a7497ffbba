// UUID version 4 (random) from the operating system's random source.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "support/io_error.hpp"

namespace vemtra {

using UuidBytes = std::array<std::uint8_t, 16>;

IoResult<UuidBytes> new_uuid_v4();

// Lower-case hyphenated 8-4-4-4-12 text, 36 characters.
std::string uuid_text(const UuidBytes& uuid);

// A fresh version 4 UUID as text.
IoResult<std::string> new_uuid_v4_text();

}  // namespace vemtra
