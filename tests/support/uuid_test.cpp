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
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(c, '-');
      } else {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *text;
      }
    }
    EXPECT_EQ((*text)[14], '4');
    EXPECT_NE(std::string("89ab").find((*text)[19]), std::string::npos);
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vemtra
