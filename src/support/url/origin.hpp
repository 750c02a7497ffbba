// The origin of a URL (WHATWG URL and HTML standards): a tuple of scheme,
// host and port for http, https, ws, wss and ftp, else an opaque origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/url/url.hpp"

namespace vemtra::url {

struct TupleOrigin {
  std::string scheme;
  Host host;
  // Absent for the scheme's default port.
  std::optional<std::uint16_t> port;
};

// An opaque origin carries no identity here: it is same-origin with nothing,
// not even with a copy of itself.
struct OpaqueOrigin {};

using Origin = std::variant<TupleOrigin, OpaqueOrigin>;

// "blob:" URLs take the origin of the http(s) URL they wrap.
Origin url_origin(const Url& url);

// Two tuple origins with the same scheme, host (compared as a host: a domain
// by its text, an address as an address, never a domain to an address) and
// port. An opaque origin is same-origin with nothing.
bool same_origin(const Origin& a, const Origin& b);

// "https://example.com:8443", or "null" for an opaque origin.
std::string serialize_origin(const Origin& origin);

}  // namespace vemtra::url
