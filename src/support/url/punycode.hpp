// Punycode (RFC 3492) decoding, used to check the "xn--" labels of a domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemtra::url {

// The code points that the ASCII text after "xn--" encodes, or nothing when
// it is not valid Punycode or longer than 2000 characters.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace vemtra::url
