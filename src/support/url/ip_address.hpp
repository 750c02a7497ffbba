// IPv4 and IPv6 addresses as the WHATWG URL host parser reads and writes
// them: IPv4 with decimal, octal and hex parts, IPv6 with "::" and an
// embedded IPv4 tail.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemtra::url {

struct Ipv4Address {
  std::uint32_t value = 0;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

// True when the last dot-separated part (ignoring one trailing empty part)
// is all digits or a valid IPv4 number: such a host must parse as IPv4.
bool ends_in_a_number(std::string_view ascii_domain);

std::optional<Ipv4Address> parse_ipv4(std::string_view ascii_domain);
// The text between the brackets, in code points.
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input);

// "127.0.0.1"
std::string serialize_ipv4(Ipv4Address address);
// Lower-case hex pieces, the first longest run of two or more zero pieces
// written as "::"; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace vemtra::url
