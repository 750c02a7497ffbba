// The percent-encode sets of the WHATWG URL standard and UTF-8
// percent-encoding and -decoding over them.
#pragma once

#include <string>
#include <string_view>

namespace vemtra::url {

enum class PercentEncodeSet {
  C0Control,     // C0 controls and every code point above U+007E
  Fragment,      // C0 control set, space, ", <, >, `
  Query,         // C0 control set, space, ", #, <, >
  SpecialQuery,  // query set and '
  Path,          // query set, ?, ^, `, {, }
  Userinfo,      // path set, /, :, ;, =, @, [ to ], |
};

bool in_percent_encode_set(char32_t c, PercentEncodeSet set);

// Appends the code point, or the %XX triplets of its UTF-8 bytes when it is
// in the set (upper-case hex digits).
void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set);

// Every "%XX" with two hex digits becomes its byte; anything else stays.
std::string percent_decode(std::string_view input);

}  // namespace vemtra::url
