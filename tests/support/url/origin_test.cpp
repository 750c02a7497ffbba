// Origins compared the way the main window's navigation rule compares them:
// scheme, port and host, with hosts compared by kind and value.
#include "support/url/origin.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vemtra::url {
namespace {

// Parses text and returns the origin of the resulting URL. A parse failure is recorded as a test
// failure and gives an opaque origin, so the comparison still runs.
Origin origin_of(std::string_view text) {
  const UrlResult url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? url_origin(*url) : Origin{OpaqueOrigin{}};
}

// Two URLs and whether their origins must be the same. The test checks each pair in both argument
// orders.
struct SameOriginCase {
  std::string_view a;
  std::string_view b;
  bool same;
};

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  // Hosts are compared after parsing. Alternate IPv4 spellings of one address match, but the name
  // localhost, an IPv4-mapped IPv6 address and a trailing dot do not. An explicit default port
  // equals none. Userinfo, path, query and fragment are ignored, and a blob URL takes its inner
  // URL's origin. Opaque origins, as from about:blank or a non-special scheme, are never the same,
  // even for identical text.
  const SameOriginCase cases[] = {
      {"http://127.0.0.1:51234/", "http://127.0.0.1:51234/other?q#f", true},
      {"http://127.0.0.1:51234/", "http://0x7f.1:51234/", true},
      {"http://127.0.0.1:51234/", "http://2130706433:51234/x", true},
      {"http://127.0.0.1:51234/", "http://0177.0.0.01:51234/", true},
      {"http://127.0.0.1:51234/", "http://user:pw@127.0.0.1:51234/", true},
      {"http://127.0.0.1:51234/", "http://localhost:51234/", false},
      {"http://127.0.0.1:51234/", "http://[::ffff:127.0.0.1]:51234/", false},
      {"http://127.0.0.1:51234/", "https://127.0.0.1:51234/", false},
      {"http://127.0.0.1:51234/", "ws://127.0.0.1:51234/", false},
      {"http://127.0.0.1:51234/", "http://127.0.0.1:51235/", false},
      {"http://127.0.0.1:51234/", "http://127.0.0.1/", false},
      {"http://127.0.0.1/", "http://127.0.0.1:80/", true},
      {"http://example.com/", "http://EXAMPLE.com:80/a", true},
      {"http://example.com/", "http://example.com./", false},
      {"http://[::1]:8080/", "http://[0:0::0:1]:8080/", true},
      {"https://sync.example.com/", "https://sync.example.com:443/business", true},
      {"https://a.com/", "blob:https://a.com/uuid", true},
      {"http://127.0.0.1:51234/", "about:blank", false},
      {"http://127.0.0.1:51234/", "data:text/html,x", false},
      {"http://127.0.0.1:51234/", "file:///C:/x", false},
      {"about:blank", "about:blank", false},
      {"sc://h/", "sc://h/", false},
  };
  for (const SameOriginCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(same_origin(origin_of(c.a), origin_of(c.b)), c.same);
    // Swapping the arguments checks that same_origin is symmetric.
    EXPECT_EQ(same_origin(origin_of(c.b), origin_of(c.a)), c.same);
  }
}

TEST(SameOrigin, DomainIsNeverEqualToAnAddressOfTheSameText) {
  // The two hosts serialise to the same text, so this shows that same_origin compares the kind of
  // host as well as its value, not the serialised text.
  const TupleOrigin domain{"http", Domain{"127.0.0.1"}, 8080};
  const TupleOrigin address{"http", Ipv4Address{0x7F000001}, 8080};
  EXPECT_EQ(serialize_origin(domain), serialize_origin(address));
  EXPECT_FALSE(same_origin(domain, address));
  EXPECT_TRUE(same_origin(address, address));
}

TEST(SameOrigin, ExplicitDefaultPortEqualsNone) {
  // A missing port and the scheme's default port, 443 for https, must compare equal.
  const TupleOrigin implicit{"https", Domain{"a.com"}, std::nullopt};
  const TupleOrigin explicit_port{"https", Domain{"a.com"}, 443};
  EXPECT_TRUE(same_origin(implicit, explicit_port));
}

TEST(SerializeOrigin, WritesSchemeHostAndNonDefaultPort) {
  // Serialisation lower-cases scheme and host, brackets an IPv6 host, writes a non-ASCII domain in
  // its xn-- form and drops a port equal to the scheme default. An opaque origin serialises as
  // "null".
  EXPECT_EQ(serialize_origin(origin_of("HTTP://LocalHost:51234/a")), "http://localhost:51234");
  EXPECT_EQ(serialize_origin(origin_of("https://[::1]:443/")), "https://[::1]");
  EXPECT_EQ(serialize_origin(origin_of("https://m\u00FCnchen.de:8443/")),
            "https://xn--mnchen-3ya.de:8443");
  EXPECT_EQ(serialize_origin(origin_of("ftp://h:21/")), "ftp://h");
  EXPECT_EQ(serialize_origin(origin_of("mailto:x@y")), "null");
}

}  // namespace
}  // namespace vemtra::url
