// The Punycode decoder's bound on the text it decodes: whatever the text
// encodes, the label after "xn--" is decoded up to 2000 characters, basic
// code points included, and refused beyond.
#include "support/url/punycode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vemtra::url {
namespace {

struct LengthCase {
  std::string encoded;
  bool decodes;
};

TEST(PunycodeDecode, DecodesUpToTwoThousandCharacters) {
  const LengthCase cases[] = {
      {std::string(2000, 'b'), true},
      {std::string(2001, 'b'), false},
      {std::string(1990, 'a') + "-" + std::string(9, 'b'), true},
      {std::string(1990, 'a') + "-" + std::string(10, 'b'), false},
      {std::string(2001, 'a') + "-", false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.encoded.size());
    EXPECT_EQ(punycode_decode(c.encoded).has_value(), c.decodes);
  }
}

}  // namespace
}  // namespace vemtra::url
