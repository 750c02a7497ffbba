// Prints how long the URL parser, the serialiser and the origin take on long
// hostile inputs, so that a cost that grows faster than the input shows as a
// figure. It judges no time: a slow case is for a person to read.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/origin.hpp"
#include "support/url/url.hpp"

namespace {

using vemtra::url::Url;

constexpr std::size_t kDefaultLength = 800'000;

struct Case {
  std::string_view name;
  std::string prefix;
  std::string unit;  // repeated until the input is as long as asked
  std::string suffix;
  std::string base;  // empty: none
};

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A host fails at its first refused label, so the costliest hosts are made
// of the longest labels that are still converted.
std::vector<Case> cases() {
  return {
      {"Punycode label", "http://xn--", "b", "/", ""},
      {"longest Punycode labels", "http://", "xn--tda" + repeated("a", 56) + ".", "/", ""},
      {"short Punycode labels", "http://", "xn--tda.", "/", ""},
      {"non-ASCII label", "http://", "\u00FC", "/", ""},
      {"longest non-ASCII labels", "http://", repeated("\u00FC", 57) + ".", "/", ""},
      {"padded labels at the limit", "http://", "\u00FC" + repeated("\u00AD", 251) + ".", "/",
       ""},
      {"short non-ASCII labels", "http://", "\u00FC.", "/", ""},
      {"combining marks", "http://a", "\u0301\u0323", "/", ""},
      {"labels ending in a number", "http://", "a.", "1/", ""},
      {"hexadecimal IPv4 number", "http://0x", "f", "/", ""},
      {"IPv6 pieces", "http://[", "1:", "]/", ""},
      {"percent-encoded host", "http://", "%61", "/", ""},
      {"userinfo with at signs", "http://", "a@", "h/", ""},
      {"empty path segments", "http://h", "/", "", ""},
      {"dot segments", "http://h/", "a/../", "", ""},
      {"relative dot segments", "", "../", "x", "http://h/a/b/c"},
      {"path to percent-encode", "http://h/", "\"", "", ""},
      {"query and fragment", "http://h/?", "<>", "#x", ""},
      {"opaque path", "data:,", "x ", "", ""},
      {"blob origin", "blob:http://xn--", "b", "/", ""},
  };
}

std::string input_of(const Case& c, std::size_t length) {
  std::string input(c.prefix);
  while (input.size() < length) input += c.unit;
  input += c.suffix;
  return input;
}

// Parses, serialises and takes the origin, as a navigation check does.
std::string outcome_of(const std::string& input, const Url* base) {
  const auto url = vemtra::url::parse_url(input, base);
  if (!url) return "fails";
  const std::string href = vemtra::url::serialize_url(*url);
  const std::string origin = vemtra::url::serialize_origin(vemtra::url::url_origin(*url));
  return fmt::format("href of {} bytes, origin of {}", href.size(), origin.size());
}

void print_figure(const Case& c, std::size_t length) {
  const std::string input = input_of(c, length);
  const auto base = c.base.empty() ? vemtra::url::UrlResult() : vemtra::url::parse_url(c.base);
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = outcome_of(input, c.base.empty() ? nullptr : &*base);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  fmt::print("{:<28} {:>8} bytes {:>10.2f} ms  {}\n", c.name, input.size(), took.count(), outcome);
}

}  // namespace

// url_parse_benchmark [LENGTH]: each input is about LENGTH bytes long.
int main(int argc, char** argv) {
  std::size_t length = kDefaultLength;
  if (argc > 1) {
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size()) {
      fmt::print(stderr, "usage: url_parse_benchmark [LENGTH]\n");
      return 2;
    }
  }
  for (const Case& c : cases()) print_figure(c, length);
  return 0;
}
