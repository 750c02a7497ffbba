// A parsed URL record of the WHATWG URL standard, the basic URL parser and
// the URL serialiser (href). Input is UTF-8; every part of a parsed URL is
// ASCII. Only UTF-8 query encoding is supported.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/host.hpp"

namespace vemtra::url {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  // Absent when the URL has none or has its scheme's default port.
  std::optional<std::uint16_t> port;
  // A URL has either an opaque path (a text, as in "mailto:x") or a list of
  // segments.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path_segments;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class UrlErrorKind {
  EmptyHost,
  InvalidHost,
  InvalidPort,
  RelativeUrlWithoutBase,
};

struct UrlError {
  UrlErrorKind kind;
  // A short sentence for people, such as "invalid port number".
  std::string_view text() const;
};

using UrlResult = std::expected<Url, UrlError>;

// The basic URL parser: parses `input` against `base` when one is given
// (relative references), or as an absolute URL otherwise.
UrlResult parse_url(std::string_view input, const Url* base = nullptr);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The URL serialiser: the "href" of the URL.
std::string serialize_url(const Url& url);
// "/a/b" for segments, the text itself for an opaque path.
std::string serialize_path(const Url& url);
// The host and, when present, ":" and the port; "" when there is no host.
std::string host_and_port(const Url& url);

}  // namespace vemtra::url
