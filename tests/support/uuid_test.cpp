/*
 * Tests the UUID helpers against the text layout and each other. new_uuid_v4_text must give 36
 * lower-case hexadecimal characters with hyphens in fixed places and version-4 and variant
 * markers, and 64 calls must give 64 different texts. parse_uuid must read the same bytes from
 * bare, hyphenated, braced and urn-prefixed text in either letter case. It must accept any freshly
 * made text and refuse every near miss listed.
 */
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vemtra {
namespace {

TEST(UuidV4, IsLowerCaseHyphenatedVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto text = new_uuid_v4_text();
    ASSERT_TRUE(text) << text.error().text();
    ASSERT_EQ(text->size(), 36u);
    for (std::size_t p = 0; p < 36; ++p) {
      const char c = (*text)[p];
      // These are the four hyphens of the 8-4-4-4-12 grouping.
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(c, '-');
      } else {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *text;
      }
    }
    // The first digit of the third group is the version nibble, which is 4 for random UUIDs.
    EXPECT_EQ((*text)[14], '4');
    // The first digit of the fourth group carries the variant bits 10xx, so only 8, 9, a or b may
    // appear.
    EXPECT_NE(std::string("89ab").find((*text)[19]), std::string::npos);
    seen.insert(*text);
  }
  // The set keeps one copy of each text, so 64 entries means no text repeated.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vemtra

namespace vemtra {
namespace {

TEST(ParseUuid, AcceptsTheFourTextFormsInEitherCase) {
  // These are the hex pairs of the text below, read in order.
  const UuidBytes expected = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                              0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
  for (const std::string_view text : {
           "123e4567e89b12d3a456426614174000",
           "123e4567-e89b-12d3-a456-426614174000",
           "123E4567-E89B-12D3-A456-426614174000",
           "{123e4567-e89b-12d3-a456-426614174000}",
           "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
       }) {
    SCOPED_TRACE(text);
    auto parsed = parse_uuid(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, expected);
  }
  // Round trip: the generator's own output must parse.
  auto fresh = new_uuid_v4_text();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(parse_uuid(*fresh));
}

TEST(ParseUuid, RefusesEverythingElse) {
  // Braces and the prefix are accepted only around the hyphenated form, and the prefix only in
  // lower case; no surrounding space or other bracket or separator is allowed.
  for (const std::string_view text : {
           "",
           "123e4567-e89b-12d3-a456-42661417400",     // 35 characters
           "123e4567-e89b-12d3-a456-4266141740000",   // 37 characters
           "123e4567-e89b-12d3-a456-42661417400g",    // not hexadecimal
           "123e4567e-89b-12d3-a456-426614174000",    // hyphen misplaced
           "123e4567+e89b+12d3+a456+426614174000",
           "(123e4567-e89b-12d3-a456-426614174000)",
           "{123e4567e89b12d3a456426614174000}",
           "URN:UUID:123e4567-e89b-12d3-a456-426614174000",
           "urn:uuid:123e4567e89b12d3a456426614174000",
           " 123e4567-e89b-12d3-a456-426614174000",
           "123e4567e89b12d3a45642661417400-",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_uuid(text));
  }
}

}  // namespace
}  // namespace vemtra
