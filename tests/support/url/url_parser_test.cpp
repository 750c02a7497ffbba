// The basic URL parser, state by state, in the style of the web-platform
// tests' URL test data: input, optional base, then the expected href and
// origin, or failure.
#include "support/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/url/origin.hpp"

namespace vemtra::url {
namespace {

using namespace std::literals;

// One table row: the input, an optional base, and the expected serialised URL and origin.
struct ParseCase {
  std::string_view input;
  std::string_view base;  // empty: none
  // Nothing: the parser must fail.
  std::optional<std::string_view> href;
  // Read only when href holds a value, so rows that must fail leave it empty.
  std::string_view origin;
};

// An alias for std::nullopt that marks a row whose input must fail to parse.
constexpr std::nullopt_t kFails = std::nullopt;

// Concatenates text the given number of times. Zero times gives an empty string.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Runs one row: it parses the base first when one is given, then parses the input against it, and
// compares success, the serialised URL and the serialised origin. If the base fails to parse, the
// fatal assertion returns before &*base could point into an empty result.
void check(const ParseCase& c) {
  SCOPED_TRACE(::testing::Message() << "input: " << c.input << "  base: " << c.base);
  UrlResult base;
  if (!c.base.empty()) {
    base = parse_url(c.base);
    ASSERT_TRUE(base.has_value());
  }
  // An empty base string means no base, so nullptr is passed. A non-empty base has been checked
  // above to hold a value.
  const UrlResult url = parse_url(c.input, c.base.empty() ? nullptr : &*base);
  // Success must match whether the row expects an href. A kFails row stops here after this check.
  ASSERT_EQ(url.has_value(), c.href.has_value());
  if (!url) return;
  EXPECT_EQ(serialize_url(*url), *c.href);
  EXPECT_EQ(serialize_origin(url_origin(*url)), c.origin);
}

TEST(UrlParser, SchemeStates) {
  // Scheme and host are lower-cased. A scheme must start with a letter, so "1a:x" fails on its own
  // but resolves as a relative path against a base. Leading and trailing C0 controls and spaces
  // are stripped, and tabs and newlines anywhere are removed. A delete at the end is not stripped
  // and is percent-encoded instead. Non-special schemes give an opaque origin, which serialises as
  // null.
  const ParseCase cases[] = {
      {"HTTP://Example.COM/", "", "http://example.com/", "http://example.com"},
      {"a1+-.:x", "", "a1+-.:x", "null"},
      {"1a:x", "", kFails, ""},
      {"1a:x", "http://h/p/q", "http://h/p/1a:x", "http://h"},
      {":x", "http://h/p/q", "http://h/p/:x", "http://h"},
      {"", "", kFails, ""},
      {"x", "", kFails, ""},
      {"  \t http://h/ \n", "", "http://h/", "http://h"},
      {"\x01\x1f http://h/\x7f", "", "http://h/%7F", "http://h"},
      {"ht\ntp://h\t/\rp", "", "http://h/p", "http://h"},
      {"lolscheme:x x#x x", "", "lolscheme:x x#x%20x", "null"},
      {"a:\t foo.com", "", "a: foo.com", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, NoSchemeAndRelativeStates) {
  constexpr std::string_view base = "http://user:pw@h:81/a/b?q#f";
  // The base carries userinfo, a port, a query and a fragment, so each row shows what is
  // inherited. Empty input keeps all but the fragment, a query replaces only the query, and a
  // fragment keeps the query. A backslash acts as a slash only for special schemes. "http:c" is
  // relative to a same-scheme base, while "https:c" starts an authority. A base with an opaque
  // path takes only a fragment.
  const ParseCase cases[] = {
      {"", base, "http://user:pw@h:81/a/b?q", "http://h:81"},
      {"c", base, "http://user:pw@h:81/a/c", "http://h:81"},
      {"?r", base, "http://user:pw@h:81/a/b?r", "http://h:81"},
      {"#g", base, "http://user:pw@h:81/a/b?q#g", "http://h:81"},
      {"#\u03B2", base, "http://user:pw@h:81/a/b?q#%CE%B2", "http://h:81"},
      {"/c", base, "http://user:pw@h:81/c", "http://h:81"},
      {"\\c", base, "http://user:pw@h:81/c", "http://h:81"},
      {"//g/c", base, "http://g/c", "http://g"},
      {"\\\\g\\c", base, "http://g/c", "http://g"},
      {"/\\g/c", base, "http://g/c", "http://g"},
      {"../../../c", base, "http://user:pw@h:81/c", "http://h:81"},
      {"http:c", base, "http://user:pw@h:81/a/c", "http://h:81"},
      {"http:/c", base, "http://user:pw@h:81/c", "http://h:81"},
      {"http://c", base, "http://c/", "http://c"},
      {"http::@c:29", "http://example.org/foo/bar", "http://example.org/foo/:@c:29",
       "http://example.org"},
      {"https:c", base, "https://c/", "https://c"},
      {"x", "sc://h/a/b", "sc://h/a/x", "null"},
      {"//x", "sc://h/a", "sc://x", "null"},
      {"/x", "sc:/a/b", "sc:/x", "null"},
      {"\\x", "sc://h/a/b", "sc://h/a/\\x", "null"},
      {"#f", "sc:opaque?q", "sc:opaque?q#f", "null"},
      {"x", "sc:opaque", kFails, ""},
      {"?q", "sc:opaque", kFails, ""},
      {"x", "about:blank", kFails, ""},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, AuthorityStates) {
  // For special schemes, any mix of slashes and backslashes before the authority is skipped. The
  // last @ separates credentials from the host, so an earlier @, and any colon after the first, is
  // percent-encoded. Empty credentials are dropped, and an empty password loses its colon. In the
  // two failing http rows, a backslash or slash ends the authority before the @, so the text
  // before it becomes a host with forbidden characters. The sc row encodes it as userinfo instead.
  // Credentials or a port with an empty host fail.
  const ParseCase cases[] = {
      {"http:h", "", "http://h/", "http://h"},
      {"http:/h", "", "http://h/", "http://h"},
      {"http:\\\\h\\p", "", "http://h/p", "http://h"},
      {"http:////h//p", "", "http://h//p", "http://h"},
      {"http://u:p@h/", "", "http://u:p@h/", "http://h"},
      {"http://u:p:q@h/", "", "http://u:p%3Aq@h/", "http://h"},
      {"http://u@v@h/", "", "http://u%40v@h/", "http://h"},
      {"http://@h/", "", "http://h/", "http://h"},
      {"http:/@h", "", "http://h/", "http://h"},
      {"http://:@h/", "", "http://h/", "http://h"},
      {"http://u:@h/", "", "http://u@h/", "http://h"},
      {"http://:p@h/", "", "http://:p@h/", "http://h"},
      {"http://www.@pple.com", "", "http://www.@pple.com/", "http://pple.com"},
      {"http://u p\"<>`{}|^[]\\;=@h/", "", kFails, ""},
      {"http://u p\"<>`{}|^[];=/@h/", "", kFails, ""},
      {"sc://u p\"<>`{}|^[]\\;=@h/", "", "sc://u%20p%22%3C%3E%60%7B%7D%7C%5E%5B%5D%5C%3B%3D@h/",
       "null"},
      {"http://%41\u00FC@h/", "", "http://%41%C3%BC@h/", "http://h"},
      {"http://user:pass@/", "", kFails, ""},
      {"http://@/", "", kFails, ""},
      {"http://u@:80/", "", kFails, ""},
      {"sc://@/", "", kFails, ""},
      {"sc://u@/", "", kFails, ""},
      {"non-special://test:@test/x", "", "non-special://test@test/x", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, HostAndPortStates) {
  // A port equal to the scheme default is dropped for the special schemes shown, while non-special
  // schemes keep any port. Ports are decimal, leading zeros are ignored, and the value must not
  // exceed 65535. 4294967377 is 2^32 + 81 and 18446744073709551697 is 2^64 + 81, so a counter that
  // wrapped would accept them, yet both fail. A newline inside the port is removed first, which
  // leaves an empty port. An empty host fails for special schemes but not for sc, unless a port
  // follows.
  const ParseCase cases[] = {
      {"http://h:80/", "", "http://h/", "http://h"},
      {"https://h:443/", "", "https://h/", "https://h"},
      {"https://h:80/", "", "https://h:80/", "https://h:80"},
      {"ws://h:80/", "", "ws://h/", "ws://h"},
      {"wss://h:443/", "", "wss://h/", "wss://h"},
      {"ftp://h:21/", "", "ftp://h/", "ftp://h"},
      {"sc://h:80/", "", "sc://h:80/", "null"},
      {"http://f:00000000000000/c", "", "http://f:0/c", "http://f:0"},
      {"http://f:00000000000000000000080/c", "", "http://f/c", "http://f"},
      {"http://f:65535/c", "", "http://f:65535/c", "http://f:65535"},
      {"http://f:65536/c", "", kFails, ""},
      {"http://f:4294967377/c", "", kFails, ""},
      {"http://f:18446744073709551697/c", "", kFails, ""},
      {"non-special://f:999999/c", "", kFails, ""},
      {"http://f: /c", "", kFails, ""},
      {"http://f:\n/c", "", "http://f/c", "http://f"},
      {"http://f:fifty-two/c", "", kFails, ""},
      {"http://f:b/c", "", kFails, ""},
      {"http://f:/c", "", "http://f/c", "http://f"},
      {"http://f:8080?q", "", "http://f:8080/?q", "http://f:8080"},
      {"http://f:8080#x", "", "http://f:8080/#x", "http://f:8080"},
      {"http://f:8080\\x", "", "http://f:8080/x", "http://f:8080"},
      {"sc://f:8080\\x", "", kFails, ""},
      {"http://:80/", "", kFails, ""},
      {"http://?", "", kFails, ""},
      {"http://#", "", kFails, ""},
      {"http:", "", kFails, ""},
      {"ws:", "", kFails, ""},
      {"sc://", "", "sc://", "null"},
      {"sc://?q", "", "sc://?q", "null"},
      {"sc://:/", "", kFails, ""},
      {"http://[::1]:8080/", "", "http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[::1:8080]/", "", "http://[::1:8080]/", "http://[::1:8080]"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, FileStates) {
  constexpr std::string_view base = "file:///tmp/mock/path";
  // Every row here gives a null origin. The host localhost becomes empty, a port fails, and a
  // drive letter written with | is rewritten with a colon. A leading drive letter stops .. from
  // climbing above it. Relative inputs keep the base's drive letter, and a drive letter where a
  // host would stand is moved into the path. "D:/x" parses with its own scheme d, and an input
  // with the file scheme ignores an http base.
  const ParseCase cases[] = {
      {"file:///a/b", "", "file:///a/b", "null"},
      {"file:/a", "", "file:///a", "null"},
      {"file:a", "", "file:///a", "null"},
      {"file:", "", "file:///", "null"},
      {"FILE://Host/a", "", "file://host/a", "null"},
      {"file://localhost/a", "", "file:///a", "null"},
      {"file://LocalHost", "", "file:///", "null"},
      {"file://test", "", "file://test/", "null"},
      {"file://[1::8]/a", "", "file://[1::8]/a", "null"},
      {"file://0x7f.1/a", "", "file://127.0.0.1/a", "null"},
      {"file://h:80/a", "", kFails, ""},
      {"file://a b/", "", kFails, ""},
      {"file:///C|/a", "", "file:///C:/a", "null"},
      {"file://C|/a", "", "file:///C:/a", "null"},
      {"file:C|/a", "", "file:///C:/a", "null"},
      {"file:///C:/../../a", "", "file:///C:/a", "null"},
      {"file://host/C|/a", "", "file://host/C:/a", "null"},
      {"file:///CC:/a", "", "file:///CC:/a", "null"},
      {"file:c:\\foo\\bar.html", base, "file:///c:/foo/bar.html", "null"},
      {"  File:c|////foo\\bar.html", base, "file:///c:////foo/bar.html", "null"},
      {"C|/foo/bar", base, "file:///C:/foo/bar", "null"},
      {"/C|\\foo\\bar", base, "file:///C:/foo/bar", "null"},
      {"//C|/foo/bar", base, "file:///C:/foo/bar", "null"},
      {"//server/file", base, "file://server/file", "null"},
      {"\\\\server\\file", base, "file://server/file", "null"},
      {"/\\server/file", base, "file://server/file", "null"},
      {"//", base, "file:///", "null"},
      {"///", base, "file:///", "null"},
      {"///test", base, "file:///test", "null"},
      {"test", base, "file:///tmp/mock/test", "null"},
      {"file:test", base, "file:///tmp/mock/test", "null"},
      {"?x", base, "file:///tmp/mock/path?x", "null"},
      {"#x", base, "file:///tmp/mock/path#x", "null"},
      {"file:?x", base, "file:///tmp/mock/path?x", "null"},
      {"/x", "file:///C:/a/b", "file:///C:/x", "null"},
      {"..", "file:///C:/", "file:///C:/", "null"},
      {"D:/x", "file:///C:/a/b", "d:/x", "null"},
      {"D|/x", "file:///C:/a/b", "file:///D:/x", "null"},
      {"x", "file://h/a/b", "file://h/a/x", "null"},
      {"file:/example.com/", "http://example.org/foo/bar", "file:///example.com/", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, PathStates) {
  // Dot segments, including percent-encoded dots in either case, are resolved and never climb
  // above the root. A final dot segment leaves a trailing slash. Text that only resembles a dot
  // segment, such as "..." or "%2e%2", is an ordinary segment. Spaces, quotes, angle brackets,
  // backtick, braces and caret are encoded, while | [ ] and existing escapes, valid or broken, are
  // kept. A hostless non-special path that starts with an empty segment after dot removal is
  // prefixed with "/.", so it cannot be read as an authority.
  const ParseCase cases[] = {
      {"http://h", "", "http://h/", "http://h"},
      {"http://h/a/./b/../c", "", "http://h/a/c", "http://h"},
      {"http://h/a/%2e/b/%2E%2e/c", "", "http://h/a/c", "http://h"},
      {"http://h/a/.%2E/b", "", "http://h/b", "http://h"},
      {"http://h/a/%2e./b", "", "http://h/b", "http://h"},
      {"http://h/a/..", "", "http://h/", "http://h"},
      {"http://h/a/.", "", "http://h/a/", "http://h"},
      {"http://h/../../a", "", "http://h/a", "http://h"},
      {"http://h/a\\..\\b", "", "http://h/b", "http://h"},
      {"http://h/.../..a/a..", "", "http://h/.../..a/a..", "http://h"},
      {"http://example.com/foo/%2e%2", "", "http://example.com/foo/%2e%2", "http://example.com"},
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "", "http://example.com/%2e.bar",
       "http://example.com"},
      {"http://www/foo%2Ehtml", "", "http://www/foo%2Ehtml", "http://www"},
      {"http://h/ \"<>`{}|^~#", "", "http://h/%20%22%3C%3E%60%7B%7D|%5E~#", "http://h"},
      {"foo://host/^", "", "foo://host/%5E", "null"},
      {"https://host/^", "", "https://host/%5E", "https://host"},
      {"file:///a^b", "", "file:///a%5Eb", "null"},
      {"http://h/%5E^", "", "http://h/%5E%5E", "http://h"},
      {"http://h/\u00FC/\x01/", "", "http://h/%C3%BC/%01/", "http://h"},
      {"http://h/%zz%41%", "", "http://h/%zz%41%", "http://h"},
      {"http://h/:@!$&'()*+,;=[]", "", "http://h/:@!$&'()*+,;=[]", "http://h"},
      {"https://x/\0y"sv, "", "https://x/%00y", "https://x"},
      {"sc://h/a\\..\\b", "", "sc://h/a\\..\\b", "null"},
      {"sc://h/a/../b", "", "sc://h/b", "null"},
      {"sc://h", "", "sc://h", "null"},
      {"sc://h/", "", "sc://h/", "null"},
      {"sc://h/..", "", "sc://h/", "null"},
      {"sc:/..", "", "sc:/", "null"},
      {"sc:/a/../..", "", "sc:/", "null"},
      {"sc:/.//p", "", "sc:/.//p", "null"},
      {"sc:/..//p", "", "sc:/.//p", "null"},
      {"sc:/a/..//p", "", "sc:/.//p", "null"},
      {"sc://h/.//p", "", "sc://h//p", "null"},
      {"sc:/\u00FC a", "", "sc:/%C3%BC%20a", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, OpaquePathState) {
  // An opaque path is kept as written, dot segments and backslashes included, except that C0
  // controls, delete and non-ASCII are percent-encoded. Spaces stay, apart from the last space
  // right before a query or fragment, which becomes %20. For example, two spaces before ? become
  // one space plus %20, and a tab between them is removed first. A trailing space at the end of
  // the input is stripped.
  const ParseCase cases[] = {
      {"mailto:Someone@Example.com", "", "mailto:Someone@Example.com", "null"},
      {"javascript:alert(1)", "", "javascript:alert(1)", "null"},
      {"data:text/html,test#test", "", "data:text/html,test#test", "null"},
      {"tel:1234567890", "", "tel:1234567890", "null"},
      {"sc:a b\"<>`{}|^", "", "sc:a b\"<>`{}|^", "null"},
      {"sc:\u00FC\x7f\x01x", "", "sc:%C3%BC%7F%01x", "null"},
      {"sc:a/../b/./c", "", "sc:a/../b/./c", "null"},
      {"sc:\\a", "", "sc:\\a", "null"},
      {"sc:a?q r#f g", "", "sc:a?q%20r#f%20g", "null"},
      {"non-special:opaque  ?hi", "", "non-special:opaque %20?hi", "null"},
      {"non-special:opaque  #hi", "", "non-special:opaque %20#hi", "null"},
      {"non-special:opaque \t ?hi", "", "non-special:opaque %20?hi", "null"},
      {"non-special:opaque  x ?hi", "", "non-special:opaque  x%20?hi", "null"},
      {"non-special:opaque %20?hi", "", "non-special:opaque %20?hi", "null"},
      {"non-special:opaque ", "", "non-special:opaque", "null"},
      {"sc:a ?b #c", "", "sc:a%20?b%20#c", "null"},
      {"about:blank", "", "about:blank", "null"},
      {"about:blank#x", "", "about:blank#x", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, QueryAndFragmentStates) {
  // A special scheme's query also encodes the single quote, which a non-special query keeps, and
  // neither encodes backtick, braces, | or ^. The fragment encodes space, double quote, angle
  // brackets and backtick but keeps the single quote. After the first #, any later ? or # is
  // literal. An http host followed directly by ? or # gets the path "/".
  const ParseCase cases[] = {
      {"http://h/?a b\"#", "", "http://h/?a%20b%22#", "http://h"},
      {"http://h/?'<>`{}|^", "", "http://h/?%27%3C%3E`{}|^", "http://h"},
      {"sc://h/?'<>`", "", "sc://h/?'%3C%3E`", "null"},
      {"http://h/?\u00FC\x01\x7f", "", "http://h/?%C3%BC%01%7F", "http://h"},
      {"http://h/??#?", "", "http://h/??#?", "http://h"},
      {"http://h?q", "", "http://h/?q", "http://h"},
      {"http://h#f", "", "http://h/#f", "http://h"},
      {"http://h/# \"<>`'{}|^#", "", "http://h/#%20%22%3C%3E%60'{}|^#", "http://h"},
      {"http://h/#\u00FC\0x"sv, "", "http://h/#%C3%BC%00x", "http://h"},
      {"sc:#", "", "sc:#", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, Ipv4Hosts) {
  const ParseCase cases[] = {
      {"http://0x7f.1:8080/", "", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://0177.0.0.1/", "", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://2130706433/", "", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://0Xc0.0250.01", "", "http://192.168.0.1/", "http://192.168.0.1"},
      {"http://%30%78%63%30%2e%30%32%35%30.01", "", "http://192.168.0.1/", "http://192.168.0.1"},
      {"http://0x.0x.0", "", "http://0.0.0.0/", "http://0.0.0.0"},
      {"http://256", "", "http://0.0.1.0/", "http://0.0.1.0"},
      {"http://999999999", "", "http://59.154.201.255/", "http://59.154.201.255"},
      {"http://4294967295", "", "http://255.255.255.255/", "http://255.255.255.255"},
      {"http://1.2.65535", "", "http://1.2.255.255/", "http://1.2.255.255"},
      {"http://1.2.3.4.", "", "http://1.2.3.4/", "http://1.2.3.4"},
      {"http://256.com", "", "http://256.com/", "http://256.com"},
      {"http://999999999.com", "", "http://999999999.com/", "http://999999999.com"},
      {"http://foo.09..", "", "http://foo.09../", "http://foo.09.."},
      {"http://10000000000", "", kFails, ""},
      {"http://4294967296", "", kFails, ""},
      {"http://0xffffffff1", "", kFails, ""},
      {"http://256.256.256.256", "", kFails, ""},
      {"http://192.168.0.257", "", kFails, ""},
      {"http://1.2.65536", "", kFails, ""},
      {"http://1.2.3.4.5", "", kFails, ""},
      {"http://1.2.3.4..", "", "http://1.2.3.4../", "http://1.2.3.4.."},
      {"http://0..0x300/", "", kFails, ""},
      {"http://1.2.3.09", "", kFails, ""},
      {"http://foo.09", "", kFails, ""},
      {"http://foo.0x4", "", kFails, ""},
      {"http://foo.0x", "", kFails, ""},
      {"http://%3g%78%63%30%2e%30%32%35%30%2E.06", "", kFails, ""},
      {"http://192.168.0.1 hello", "", kFails, ""},
      {"sc://0x7f.1/", "", "sc://0x7f.1/", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, Ipv6Hosts) {
  const ParseCase cases[] = {
      {"http://[0:0:0:0:0:0:0:1]", "", "http://[::1]/", "http://[::1]"},
      {"http://[1:0:0:2::3:0]/", "", "http://[1::2:0:0:3:0]/", "http://[1::2:0:0:3:0]"},
      {"http://[0:1:0:1:0:1:0:1]", "", "http://[0:1:0:1:0:1:0:1]/", "http://[0:1:0:1:0:1:0:1]"},
      {"http://[1:0:1:0:1:0:1:0]", "", "http://[1:0:1:0:1:0:1:0]/", "http://[1:0:1:0:1:0:1:0]"},
      {"http://[1:2:0:0:5:0:0:0]", "", "http://[1:2:0:0:5::]/", "http://[1:2:0:0:5::]"},
      {"http://[::]", "", "http://[::]/", "http://[::]"},
      {"http://[ABCD::EF]", "", "http://[abcd::ef]/", "http://[abcd::ef]"},
      {"http://[0:0:0:0:0:0:13.1.68.3]", "", "http://[::d01:4403]/", "http://[::d01:4403]"},
      {"http://[::ffff:127.0.0.1]", "", "http://[::ffff:7f00:1]/", "http://[::ffff:7f00:1]"},
      {"http://[::127.0.0.1.]", "", kFails, ""},
      {"http://[::1.2.3.]", "", kFails, ""},
      {"http://[::1.2.]", "", kFails, ""},
      {"http://[::1.]", "", kFails, ""},
      {"http://[::01.2.3.4]", "", kFails, ""},
      {"http://[::256.2.3.4]", "", kFails, ""},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]", "", kFails, ""},
      {"http://[0:1:2:3:4:5:6:7:8]", "", kFails, ""},
      {"https://[0::0::0]", "", kFails, ""},
      {"https://[0:.0]", "", kFails, ""},
      {"https://[0:0:]", "", kFails, ""},
      {"https://[:0]", "", kFails, ""},
      {"https://[00000::]", "", kFails, ""},
      {"https://[0:1.23.23]", "", kFails, ""},
      {"http://[google.com]", "", kFails, ""},
      {"http://[::1]x", "", kFails, ""},
      {"http://[]", "", kFails, ""},
      {"http://[:]", "", kFails, ""},
      {"http://[::1", "", kFails, ""},
      {"sc://[::1]/", "", "sc://[::1]/", "null"},
      {"sc://[::1/", "", kFails, ""},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, DomainsAndOpaqueHosts) {
  // Special hosts are percent-decoded and mapped: case is folded, full-width forms and the
  // ideographic full stop become ASCII, a letter and its combining mark compose, and non-ASCII
  // labels become xn-- labels. xn-- labels in the input must decode validly. Empty labels and a
  // trailing dot are kept. Forbidden code points fail the host, whether written, percent-decoded
  // or produced by mapping, and so does a soft hyphen that maps to nothing. Opaque hosts keep
  // case, percent-encode controls and non-ASCII, and fail only on forbidden characters.
  const ParseCase cases[] = {
      {"http://ExAmPlE.CoM", "", "http://example.com/", "http://example.com"},
      {"http://www.foo\u3002bar.com", "", "http://www.foo.bar.com/", "http://www.foo.bar.com"},
      {"http://\uFF27\uFF4F.com", "", "http://go.com/", "http://go.com"},
      {"http://\u4F60\u597D\u4F60\u597D", "", "http://xn--6qqa088eba/", "http://xn--6qqa088eba"},
      {"http://M\u00DCNCHEN.de", "", "http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de"},
      {"http://A\u030A.com", "", "http://xn--5ca.com/", "http://xn--5ca.com"},
      {"http://%C3%BC.com", "", "http://xn--tda.com/", "http://xn--tda.com"},
      {"http://XN--Tda.com", "", "http://xn--tda.com/", "http://xn--tda.com"},
      {"http://a..b./", "", "http://a..b./", "http://a..b."},
      {"http://a_b-!$&'()*+,;=`{}~/", "", "http://a_b-!$&'()*+,;=`{}~/",
       "http://a_b-!$&'()*+,;=`{}~"},
      {"http://xn--zz/", "", kFails, ""},
      {"http://xn--/", "", kFails, ""},
      {"http://xn--ab/", "", kFails, ""},
      {"http://a.b.c.xn--pokxncvks", "", kFails, ""},
      {"http://10.0.0.XN--pokxncvks", "", kFails, ""},
      {"http://\u00AD/", "", kFails, ""},
      {"http://\uFF05\uFF14\uFF11.com", "", kFails, ""},
      {"http://%ef%bc%85%ef%bc%94%ef%bc%91.com", "", kFails, ""},
      {"http://\uFF05\uFF10\uFF10.com", "", kFails, ""},
      {"http://GOO\u00A0\u3000goo.com", "", kFails, ""},
      {"http://\uFDD0zyx.com", "", kFails, ""},
      {"http://hello%00", "", kFails, ""},
      {"http://a%25b", "", kFails, ""},
      {"http://a%2Fb", "", kFails, ""},
      {"http://example example.com", "", kFails, ""},
      {"http://Goo%20 goo%7C|.com", "", kFails, ""},
      {"http://a<b", "", kFails, ""},
      {"http://a^b", "", kFails, ""},
      {"http://a|b", "", kFails, ""},
      {"http://a\x7f" "b", "", kFails, ""},
      {"https://x x:12", "", kFails, ""},
      {"sc://fa\u00DF.ExAmPlE/", "", "sc://fa%C3%9F.ExAmPlE/", "null"},
      {"sc://%/", "", "sc://%/", "null"},
      {"sc://a\x01" "b\x7f/", "", "sc://a%01b%7F/", "null"},
      {"sc://\"`{}!$/", "", "sc://\"`{}!$/", "null"},
      {"sc://a b/", "", kFails, ""},
      {"sc://a<b/", "", kFails, ""},
      {"sc://a^b/", "", kFails, ""},
      {"sc://a|b/", "", kFails, ""},
      {"sc://a]b/", "", kFails, ""},
  };
  for (const ParseCase& c : cases) check(c);
}

// A label longer than the decoder or the system's conversion takes makes the
// host invalid; an opaque host is never converted.
TEST(UrlParser, LabelsAtTheLengthLimits) {
  // The mapping drops soft hyphens: 252 code points are converted, 253 refused.
  const std::string converted = "http://\u00FC" + repeated("\u00AD", 251) + "/";
  const std::string refused = "http://\u00FC" + repeated("\u00AD", 252) + "/";
  // An xn-- label of 2001 encoded characters. Every special host carrying it fails wherever the
  // label sits, while the opaque sc host is never converted, so its href equals the input.
  const std::string punycode = "xn--" + std::string(2001, 'b');
  const std::string domain = "http://" + punycode + "/";
  const std::string inner_label = "http://a." + punycode + ".com/";
  const std::string file_host = "file://" + punycode + "/x";
  const std::string opaque_host = "sc://" + punycode + "/";
  const ParseCase cases[] = {
      {converted, "", "http://xn--tda/", "http://xn--tda"},
      {refused, "", kFails, ""},
      {domain, "", kFails, ""},
      {inner_label, "", kFails, ""},
      {file_host, "", kFails, ""},
      {opaque_host, "", opaque_host, "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, BlobOrigins) {
  // A blob URL takes the origin of the URL in its path only when that URL is http or https. The
  // ws, file, nested blob and unparsable cases give null. The default port is dropped from the
  // origin, but the href keeps it as written.
  const ParseCase cases[] = {
      {"blob:https://a.com:443/x", "", "blob:https://a.com:443/x", "https://a.com"},
      {"blob:http://[::1]:81/x", "", "blob:http://[::1]:81/x", "http://[::1]:81"},
      {"blob:ws://a/x", "", "blob:ws://a/x", "null"},
      {"blob:file:///x", "", "blob:file:///x", "null"},
      {"blob:blob:https://a/", "", "blob:blob:https://a/", "null"},
      {"blob:x", "", "blob:x", "null"},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(UrlParser, ErrorTexts) {
  // Each failure kind has its own exact error text: a port above 65535, a malformed host, a
  // special scheme with an empty host, and a relative input with no base.
  EXPECT_EQ(parse_url("http://h:99999/").error().text(), "invalid port number");
  EXPECT_EQ(parse_url("http://[::1/").error().text(), "invalid host");
  EXPECT_EQ(parse_url("http:///").error().text(), "empty host");
  EXPECT_EQ(parse_url("/relative").error().text(), "relative URL without a base");
}

}  // namespace
}  // namespace vemtra::url
