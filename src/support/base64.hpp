// Strict standard Base64 (RFC 4648 alphabet, canonical padding): the form in
// which minisign keys and signatures travel through configuration, release
// manifests and the kept-update folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra {

// Refuses anything but canonical padded Base64: a length that is not a
// multiple of four, a symbol outside A-Z a-z 0-9 + / (white space and the
// URL-safe "-" and "_" included), "=" anywhere but as the one or two last
// symbols, and set bits below the last whole byte.
IoResult<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Trims Unicode White_Space from both ends, decodes the rest strictly, and
// requires the decoded bytes to be UTF-8.
IoResult<std::string> decode_base64_text(std::string_view text);

// Canonical padded Base64 of the bytes.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

}  // namespace vemtra
