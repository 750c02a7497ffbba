// Origins of URLs, their comparison and their ASCII serialisation.
#include "support/url/origin.hpp"

#include <fmt/format.h>

namespace vemtra::url {

Origin url_origin(const Url& url) {
  if (url.scheme == "blob") {
    const auto inner = parse_url(serialize_path(url));
    // The path of a blob URL is parsed as a URL of its own. Only an http or https URL inside gives
    // a tuple origin, and the recursion ends because that URL is not a blob.
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return url_origin(*inner);
    return OpaqueOrigin{};
  }
  const bool tuple_scheme = url.scheme == "ftp" || url.scheme == "http" ||
                            url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss";
  // A tuple scheme without a host still gets an opaque origin.
  if (!tuple_scheme || !url.host) return OpaqueOrigin{};
  // The port is already absent when it is the default, because the parser drops default ports.
  return TupleOrigin{url.scheme, *url.host, url.port};
}

bool same_origin(const Origin& a, const Origin& b) {
  const auto* ta = std::get_if<TupleOrigin>(&a);
  const auto* tb = std::get_if<TupleOrigin>(&b);
  if (ta == nullptr || tb == nullptr) return false;
  const auto effective_port = [](const TupleOrigin& o) {
    // An absent port compares as the scheme's default, so an absent port and an explicit default
    // port match.
    return o.port ? o.port : default_port(o.scheme);
  };
  return ta->scheme == tb->scheme && ta->host == tb->host &&
         effective_port(*ta) == effective_port(*tb);
}

std::string serialize_origin(const Origin& origin) {
  const auto* tuple = std::get_if<TupleOrigin>(&origin);
  // Every opaque origin serialises as "null".
  if (tuple == nullptr) return "null";
  std::string out = tuple->scheme + "://" + serialize_host(tuple->host);
  if (tuple->port) out += fmt::format(":{}", *tuple->port);
  return out;
}

}  // namespace vemtra::url
