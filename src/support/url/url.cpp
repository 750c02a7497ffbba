// The URL record's scheme facts and the URL serialiser.
#include "support/url/url.hpp"

#include <fmt/format.h>

namespace vemtra::url {

std::string_view UrlError::text() const {
  switch (kind) {
    case UrlErrorKind::EmptyHost: return "empty host";
    case UrlErrorKind::InvalidHost: return "invalid host";
    case UrlErrorKind::InvalidPort: return "invalid port number";
    case UrlErrorKind::RelativeUrlWithoutBase: return "relative URL without a base";
  }
  // Only reached for a value outside the enumerators.
  return "invalid URL";
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  // "file" and every non-special scheme have no default port.
  return std::nullopt;
}

std::string serialize_path(const Url& url) {
  // An opaque path is returned verbatim, with no leading '/'.
  if (url.has_opaque_path) return url.opaque_path;
  std::string out;
  for (const std::string& segment : url.path_segments) {
    // Each segment is preceded by '/', so ["a", ""] gives "/a/" and an empty list gives "".
    out += '/';
    out += segment;
  }
  return out;
}

std::string host_and_port(const Url& url) {
  if (!url.host) return {};
  std::string out = serialize_host(*url.host);
  // The parser already stores a default port as absent, so it does not appear here.
  if (url.port) out += fmt::format(":{}", *url.port);
  return out;
}

std::string serialize_url(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    // The '@' is written only when the username or the password is non-empty, and the ':' only
    // when the password is non-empty.
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += host_and_port(url);
  } else if (!url.has_opaque_path && url.path_segments.size() > 1 &&
             url.path_segments[0].empty()) {
    // Keeps "web+demo:/.//p" from reading back as a URL with a host.
    out += "/.";
  }
  out += serialize_path(url);
  // A present but empty query or fragment still writes its "?" or "#", which keeps "x?" different
  // from "x".
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace vemtra::url
