/*
 * Checks the Base64 encoder and two decoders. decode_base64 accepts only canonical, padded,
 * standard-alphabet text and reports the first problem with its offset in an InvalidData error.
 * decode_base64_text first trims white space at both ends, then decodes just as strictly, and then
 * requires the decoded bytes to be valid UTF-8.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace vemtra {
namespace {

// Copies the decoded bytes into a string so they compare directly with each case's input, embedded
// zero bytes included.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The test vectors of RFC 4648, section 10, both ways.
TEST(Base64, RoundTripsTheStandardVectors) {
  // The last case is built with an explicit length of 5 so its leading zero byte is kept instead
  // of ending the literal.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  // Each pair is checked both ways: encoding the bytes must give the text, and decoding the text
  // must give the same bytes back.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text);
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().text();
    EXPECT_EQ(as_text(*decoded), bytes) << text;
  }
}

// Each reason names the first problem found. A padding character inside the text is reported as a
// stray byte at its offset, and the bits the last symbol leaves over must be zero: "Zh==" would
// decode to the same single byte as "Zg==", so it is refused rather than accepted as a second
// spelling.
TEST(Base64, RefusesEverythingButCanonicalPaddedText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Zg", "length 2 is not a multiple of four"},                // padding missing
      {"Zm8", "length 3 is not a multiple of four"},
      {"Zg=", "length 3 is not a multiple of four"},
      {"Zg===", "padding at offset 2"},                            // padding too long
      {"Zm8==", "length 5 is not a multiple of four"},
      {"Z===", "padding at offset 1"},
      {"====", "padding at offset 0"},
      {"Zg==Zg==", "byte 0x3d at offset 2"},                       // padding inside
      {"Z=g=", "byte 0x3d at offset 1"},
      {"Zm9v Zm9v", "byte 0x20 at offset 4"},
      {"Zm9v\nZm9", "byte 0x0a at offset 4"},
      {"Zm9 vYmF", "byte 0x20 at offset 3"},                       // white space inside
      {"Zm9v\r\nYmE=", "byte 0x0d at offset 4"},
      {"Zm9\tYmE=", "byte 0x09 at offset 3"},
      {" Zm9", "byte 0x20 at offset 0"},                           // not trimmed here
      {"AP_-", "byte 0x5f at offset 2"},                           // URL-safe alphabet
      {"AP-=", "byte 0x2d at offset 2"},
      {"Zh==", "non-zero trailing bits in the last symbol at offset 1"},
      {"Zm9=", "non-zero trailing bits in the last symbol at offset 2"},
      {"Zm8/Zh==", "non-zero trailing bits in the last symbol at offset 5"},
      {"Zm\xc3\xa9", "byte 0xc3 at offset 2"},
  };
  // ASSERT_FALSE ends the test at the first case that decodes, so error() below is read only on
  // failed results.
  for (const auto& [text, reason] : cases) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded) << testing::PrintToString(std::string(text));
    EXPECT_EQ(decoded.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(decoded.error().text(), "invalid Base64: " + std::string(reason));
  }
}

// The accepted cases trim no-break and ideographic spaces as well as ASCII ones, and empty or
// all-white-space input decodes to an empty string rather than an error.
TEST(Base64Text, TrimsTheEndsThenDecodesStrictlyToUtf8) {
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYmFy\n", "foobar"},
      {"Zm9vYmFy\r\n", "foobar"},
      {"  \tZm9vYg==\u00a0\u3000", "foob"},
      {"w6k=", "\xc3\xa9"},
      {"", ""},
      {" \n", ""},
  };
  for (const auto& [text, expected] : accepted) {
    auto decoded = decode_base64_text(text);
    ASSERT_TRUE(decoded) << testing::PrintToString(std::string(text)) << ": " << decoded.error().text();
    EXPECT_EQ(*decoded, expected);
  }

  // A line break inside the text is not trimmed. The last three cases pass the Base64 step but
  // fail the UTF-8 check on the decoded bytes.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"Zm9v\nYmFy", "invalid Base64: byte 0x0a at offset 4"},
      {"Zm9vYg", "invalid Base64: length 6 is not a multiple of four"},
      {"\xef\xbb\xbfZm9v", "invalid Base64: byte 0xef at offset 0"},   // a byte-order mark is not white space
      {"/w==", "decoded Base64 text is not valid UTF-8"},
      {"wA==", "decoded Base64 text is not valid UTF-8"},
      {"7aCA", "decoded Base64 text is not valid UTF-8"},               // a UTF-16 surrogate
  };
  // Both layers report InvalidData, and Base64 errors pass through with their "invalid Base64: "
  // prefix unchanged.
  for (const auto& [text, message] : refused) {
    auto decoded = decode_base64_text(text);
    ASSERT_FALSE(decoded) << testing::PrintToString(std::string(text));
    EXPECT_EQ(decoded.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(decoded.error().text(), message);
  }
}

}  // namespace
}  // namespace vemtra
