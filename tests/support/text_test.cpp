/*
 * Checks the UTF-8 text helpers, each with a table of inputs and expected results: trimming of
 * Unicode White_Space at both ends, detection of C0 and C1 controls and delete, well-formedness
 * checks, lossy decoding with replacement characters, cutting to a byte bound on a code point
 * boundary, and conversion to and from UTF-16. Inputs that may hold raw bytes are printed with
 * PrintToString, so a failure message shows them escaped.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace vemtra {
namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  // The cases mix ASCII white space with multi-byte White_Space characters. White space between
  // letters, including the no-break space, must survive, and input made only of white space trims
  // to empty.
  const TrimCase cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\n\v\fabc\r\n", "abc"},
      {"\u0085\u00a0a b\u1680", "a b"},
      {"\u2000\u2005\u200a x \u2028\u2029", "x"},
      {"\u202f\u205f\u3000v\u3000", "v"},
      {"a\u00a0b", "a\u00a0b"},
      {"\u200bz\u200b", "\u200bz\u200b"},  // zero-width space is not White_Space
      {"\ufeffx", "\ufeffx"},              // nor is the byte-order mark
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
  }
}

TEST(TrimWhiteSpace, LeavesInvalidBytesAtTheEnds) {
  // Invalid bytes are neither trimmed nor replaced, and trimming stops at them, so the spaces just
  // inside them stay.
  EXPECT_EQ(trim_white_space("\xff abc \x80"), "\xff abc \x80");
}

TEST(ControlCharacters, AreTheC0AndC1ControlsAndDelete) {
  using namespace std::literals;
  // Detection works on encoded code points, so the two-byte forms of C1 controls count, while a
  // lone lead byte followed by a space is not read as one. The s suffix makes the NUL case a
  // std::string that keeps its embedded zero byte.
  const std::pair<std::string, bool> cases[] = {
      {"plain text ~", false},     {"a\0b"s, true},         {"\x1f", true},
      {"\t", true},                {"\x7f", true},           {"\u0080", true},
      {"\u0085", true},            {"\u009f", true},         {"\u00a0", false},
      {"\u2028\ufeff\u200b", false}, {"\xc2 invalid", false}, {"", false},
  };
  for (const auto& [text, controls] : cases) {
    EXPECT_EQ(contains_control_character(text), controls) << testing::PrintToString(text);
  }
}

TEST(Utf8, ValidationFollowsTheWellFormedTable) {
  // Each case pairs raw bytes with whether is_valid_utf8 must accept them.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},       {"\xc3\xa9", true},         {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true}, {"\xc0\xaf", false},   {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false}, {"\xc3", false},
      {"\x80", false},        {"\xf8\x88\x80\x80\x80", false}, {"\xef\xbf\xbf", true},
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  // A truncated sequence that was valid so far gives one replacement, and decoding resumes at the
  // byte that broke it. For example, the two bytes before z in the fourth case become one
  // replacement followed by z.
  const std::pair<std::string, std::string> cases[] = {
      {"ok", "ok"},
      {"a\xffz", "a\ufffdz"},
      {"\xe2\x82", "\ufffd"},                 // truncated sequence: one replacement
      {"\xe2\x82z", "\ufffdz"},
      {"\xf0\x9f\x98", "\ufffd"},
      {"\xc0\xaf", "\ufffd\ufffd"},           // never-valid lead bytes: one each
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"}, // surrogate code point
      {"\x80\x80", "\ufffd\ufffd"},
      {"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(decode_utf8_lossy(bytes), expected) << testing::PrintToString(bytes);
  }
}

TEST(Utf8, AFrontWithinABoundEndsBetweenCodePoints) {
  // utf8_front_within returns the longest prefix of at most max_bytes bytes that does not split a
  // code point. For example, "a" plus the euro sign is four bytes, so a bound of 3 or 2 keeps only
  // "a". A four-byte first code point under a bound of 3 leaves nothing.
  const struct {
    std::string text;
    std::size_t max_bytes;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"a\u20ac", 4, "a\u20ac"},
      {"a\u20ac", 3, "a"},  // the euro sign takes three bytes
      {"a\u20ac", 2, "a"},
      {"\U0001F600x", 3, ""},
      {"\u00e9\u00e9", 3, "\u00e9"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_front_within(c.text, c.max_bytes), c.expected) << c.text << " within " << c.max_bytes;
  }
}

TEST(Utf16, RoundTripsAndReplacesUnpairedSurrogates) {
  // Valid text converts both ways without loss, including a code point outside the Basic
  // Multilingual Plane, which takes a surrogate pair in UTF-16.
  EXPECT_EQ(utf8_to_utf16("a\u00e9\u20ac\U0001F600"), u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(utf16_to_utf8_lossy(u"a\u00e9\U0001F600"), "a\u00e9\U0001F600");
  // The trailing 0 ends each string. Every unpaired surrogate, or a pair in the wrong order,
  // becomes one replacement character.
  const char16_t lone_high[] = {u'x', 0xD83D, u'y', 0};
  const char16_t lone_low[] = {0xDE00, 0};
  const char16_t reversed[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "x\ufffdy");
  EXPECT_EQ(utf16_to_utf8_lossy(lone_low), "\ufffd");
  EXPECT_EQ(utf16_to_utf8_lossy(reversed), "\ufffd\ufffd");
}

}  // namespace
}  // namespace vemtra
