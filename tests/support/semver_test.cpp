/*
 * Checks the semantic-version parser, its canonical text, its ordering and its newer-than test
 * against tables of strings. An accepted input must parse into three 64-bit numbers plus dot-split
 * pre-release and build identifier lists, and print back unchanged. A refused input must fail with
 * an InvalidData error whose text starts with a fixed prefix. The ordering test compares every
 * pair in each ascending chain with the three-way operator, so both the sign and the equality of
 * each comparison are tied to positions in the chain.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vemtra {
namespace {

// Parses text that a test expects to be valid. On failure it records a non-fatal failure and
// returns a default-constructed SemanticVersion so the caller can go on. The error text is only
// streamed, and so only read, when the expectation fails.
SemanticVersion version(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().text();
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ParsesEveryPartAndGivesCanonicalText) {
  struct Case {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre_release, build;
  };
  // The cases show what the parser keeps as written: leading zeros in build identifiers and in
  // alphanumeric pre-release identifiers, hyphens inside identifiers, a lone hyphen as an
  // identifier, and the largest 64-bit major number. A numeric pre-release identifier longer than
  // 64 bits is also kept, as text.
  const Case cases[] = {
      {"0.1.6", 0, 1, 6, {}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3+build.007", 1, 2, 3, {}, {"build", "007"}},
      {"1.0.0-rc.1+sha.5114f85", 1, 0, 0, {"rc", "1"}, {"sha", "5114f85"}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"1.0.0--", 1, 0, 0, {"-"}, {}},
      {"1.0.0-a-b+c-d", 1, 0, 0, {"a-b"}, {"c-d"}},
      {"1.0.0+0", 1, 0, 0, {}, {"0"}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
      {"1.0.0-99999999999999999999999", 1, 0, 0, {"99999999999999999999999"}, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semantic_version(c.text);
    // ASSERT ends the test at the first case that fails to parse, so the dereferences below never
    // read an empty result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(parsed->major, c.major) << c.text;
    EXPECT_EQ(parsed->minor, c.minor) << c.text;
    EXPECT_EQ(parsed->patch, c.patch) << c.text;
    EXPECT_EQ(parsed->pre_release, c.pre_release) << c.text;
    EXPECT_EQ(parsed->build, c.build) << c.text;
    // Comparing the printed text with the input proves the round trip, which means each accepted
    // case must already be in canonical form.
    EXPECT_EQ(semantic_version_text(*parsed), c.text);
  }
}

TEST(SemanticVersion, RefusesWhatTheGrammarDoesNotAllow) {
  // Each entry breaks one rule: too few or too many numeric parts, bytes around or inside the
  // text, leading zeros in numeric parts or numeric pre-release identifiers, empty identifiers,
  // characters outside letters, digits and hyphen, or a number past the 64-bit range. The last
  // entry is built with an explicit length of 6 so that its trailing NUL byte stays in the view.
  const std::string_view cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.3\r\n",
      "\xef\xbb\xbf" "1.2.3",  // byte-order mark
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-01",           // numeric pre-release identifier with a leading zero
      "1.2.3-alpha.01",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+b",
      "1.2.3-a..b",
      "1.2.3-a.",
      "1.2.3+b..c",
      "1.2.3+b+c",
      "1.2.3-a_b",
      "1.2.3+b~c",
      "1.2.3-\xc3\xa9",
      "1.-2.3",
      "+1.2.3",
      "1.2.x",
      "18446744073709551616.0.0",  // one above the largest 64-bit number
      "1.99999999999999999999.0",
      std::string_view("1.2.3\0", 6),
  };
  for (auto text : cases) {
    auto parsed = parse_semantic_version(text);
    // PrintToString escapes control and non-ASCII bytes, so the failing input reads clearly in the
    // message.
    EXPECT_FALSE(parsed) << testing::PrintToString(std::string(text));
    // The error is only inspected when parsing did fail. A wrongly accepted input therefore gives
    // one failure and no read of an absent error.
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind(), IoErrorKind::InvalidData);
      EXPECT_TRUE(parsed.error().text().starts_with("invalid semantic version: ")) << parsed.error().text();
    }
  }
}

// Each list is in strictly ascending version order.
TEST(SemanticVersion, OrdersByPrecedenceThenBuildMetadata) {
  // Within each chain an element's index is its rank, so the nested loops below check every
  // ordered pair, each element against itself included.
  const std::vector<std::vector<std::string_view>> ascending = {
      // Numbers as 64-bit values, never as text.
      {"0.0.0", "0.0.1", "0.1.0", "0.9.0", "0.10.0", "1.0.0", "2.0.0", "10.0.0",
       "18446744073709551615.0.0"},
      // Pre-release precedence, the example chain of Semantic Versioning.
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      // Numeric pre-release identifiers by value, below alphanumeric ones;
      // alphanumeric ones in ASCII order (upper case before lower, "-" first).
      {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0--", "1.0.0-1a", "1.0.0-A",
       "1.0.0-a"},
      // Build metadata as the last tie-break; absent ranks lowest.
      {"0.1.6", "0.1.6+0", "0.1.6+00", "0.1.6+1", "0.1.6+01", "0.1.6+001", "0.1.6+2",
       "0.1.6+10", "0.1.6+a", "0.1.6+a.0", "0.1.6+b"},
      {"1.0.0-rc.1", "1.0.0-rc.1+build.1", "1.0.0-rc.1+build.2", "1.0.0-rc.2", "1.0.0"},
      // Pre-release decides before build metadata.
      {"1.0.0-a+zzz", "1.0.0-b+aaa"},
      {"1.0.0-a.b+1", "1.0.0-a.b.c+0"},
      {"1.0.0+A", "1.0.0+B", "1.0.0+a", "1.0.0+a-b", "1.0.0+ab"},
  };
  for (const auto& chain : ascending) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        const auto a = version(chain[i]);
        const auto b = version(chain[j]);
        // i <=> j yields a std::strong_ordering that the version comparison must equal. For
        // example, "0.9.0" (i = 3) against "0.10.0" (i = 4) must compare less, which shows that
        // numbers are not compared as text.
        EXPECT_EQ(a <=> b, i <=> j) << chain[i] << " vs " << chain[j];
        // Equality is checked separately because build metadata takes part in it. "0.1.6+0" and
        // "0.1.6+00" must differ even though neither has a pre-release.
        EXPECT_EQ(a == b, i == j) << chain[i] << " vs " << chain[j];
      }
    }
  }
}

TEST(SemanticVersion, NewerMeansStrictlyGreater) {
  const auto running = version("0.1.6");
  // Around 0.1.6, a pre-release of the same version is older, while a pre-release of the next
  // patch is newer. Added build metadata also counts as newer, because ordering uses it as the
  // last tie-break.
  const std::pair<std::string_view, bool> cases[] = {
      {"0.1.6", false},      {"0.1.5", false},       {"0.1.6-rc.1", false}, {"0.1.7-alpha", true},
      {"0.1.7", true},       {"0.2.0", true},        {"1.0.0", true},       {"0.1.6+1", true},
      {"0.0.99999", false},
  };
  for (const auto& [text, newer] : cases) {
    EXPECT_EQ(is_newer_version(version(text), running), newer) << text;
  }
  // Versions equal in every part, build metadata included, are not newer, since the test is
  // strict.
  EXPECT_FALSE(is_newer_version(version("1.0.0+build.5"), version("1.0.0+build.5")));
}

}  // namespace
}  // namespace vemtra
