// The host parser of the WHATWG URL standard: IPv6 in brackets, opaque hosts,
// and domains through domain-to-ASCII with the IPv4 rule for hosts that end
// in a number.
#include "support/url/host.hpp"

#include "support/text.hpp"
#include "support/url/domain_to_ascii.hpp"
#include "support/url/percent_encoding.hpp"

namespace vemtra::url {
namespace {

// Code points no host may contain; an opaque host with one is refused.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  // Domains also refuse C0 controls, '%' and DEL; the check runs on the ASCII result, so a '%'
  // left after decoding fails here.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<Host> parse_opaque_host(std::u32string_view input) {
  // An empty input is an empty host, not a failure.
  if (input.empty()) return Host{EmptyHost{}};
  std::string text;
  for (const char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    append_percent_encoded(text, c, PercentEncodeSet::C0Control);
  }
  return OpaqueHost{std::move(text)};
}

std::string to_utf8(std::u32string_view input) {
  std::string out;
  for (const char32_t c : input) append_utf8(out, c);
  return out;
}

}  // namespace

std::optional<Host> parse_host(std::u32string_view input, bool is_opaque) {
  // Brackets mark an IPv6 address and are checked before the opaque case, so opaque hosts take
  // IPv6 too; a lone "[" is refused.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{*address};
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoding works on bytes, and bytes that are not valid UTF-8 afterwards become U+FFFD
  // before domain-to-ASCII.
  const std::string domain = decode_utf8_lossy(percent_decode(to_utf8(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (const char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A host whose end looks numeric must be a valid IPv4 address or the whole host fails; it is
  // never kept as a domain.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Host{*address};
  }
  return Host{Domain{std::move(*ascii)}};
}

std::string serialize_host(const Host& host) {
  // One overload per alternative; IPv6 gets its brackets back and the empty host serializes to
  // nothing.
  struct Serializer {
    std::string operator()(const Domain& d) const { return d.name; }
    std::string operator()(Ipv4Address a) const { return serialize_ipv4(a); }
    std::string operator()(const Ipv6Address& a) const { return "[" + serialize_ipv6(a) + "]"; }
    std::string operator()(const OpaqueHost& h) const { return h.text; }
    std::string operator()(EmptyHost) const { return {}; }
  };
  return std::visit(Serializer{}, host);
}

}  // namespace vemtra::url
