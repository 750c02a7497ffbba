// A URL's host as the WHATWG URL standard models it, its parser and its
// serialisation. Hosts of different kinds never compare equal: a domain is
// never equal to an address, whatever its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/url/ip_address.hpp"

namespace vemtra::url {

// An ASCII domain after IDNA processing, lower case.
struct Domain {
  std::string name;
  friend bool operator==(const Domain&, const Domain&) = default;
};

// The percent-encoded host of a URL whose scheme is not special.
struct OpaqueHost {
  std::string text;
  friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

// The empty host, as in "file:///x" or "sc:///x".
struct EmptyHost {
  friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// The host parser; `input` is the host text of a URL in code points. Opaque
// hosts are parsed for URLs whose scheme is not special.
std::optional<Host> parse_host(std::u32string_view input, bool is_opaque);

// IPv6 addresses in brackets, the others as their text.
std::string serialize_host(const Host& host);

}  // namespace vemtra::url
