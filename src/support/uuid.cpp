#include "support/uuid.hpp"

#include "os/random.hpp"

namespace vemtra {

IoResult<UuidBytes> new_uuid_v4() {
  UuidBytes bytes{};
  auto filled = os::fill_random(std::as_writable_bytes(std::span(bytes)));
  if (!filled) return std::unexpected(filled.error());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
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
