/*
 * Tests the minisign reader and verifier against files made by the reference tool and read from
 * the folder named by VEMTRA_MINISIGN_FIXTURES. Helpers split a file into lines, change one line
 * as text or as decoded Base64 bytes, and join the lines again, so each case alters a single field
 * of an otherwise valid file. verify_texts chains key parsing, signature parsing and verification
 * and returns the first error. Each case compares that error's exact text, and its kind where one
 * is expected.
 */
#include "support/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/base64.hpp"

namespace vemtra {
namespace {

// Written by make_minisign_fixtures.sh with the reference minisign tool.
std::string fixture(std::string_view name) {
  // Without the variable the test is marked failed and an empty text is returned, so the parse
  // that follows fails instead of the run stopping.
  const char* dir = std::getenv("VEMTRA_MINISIGN_FIXTURES");
  if (dir == nullptr) {
    ADD_FAILURE() << "VEMTRA_MINISIGN_FIXTURES is not set";
    return {};
  }
  // Binary mode keeps CR LF and the final line break exactly as the tool wrote them.
  std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Views the same characters as unsigned bytes without copying; the span is valid only while `text`
// lives.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// getline drops each "\n" but keeps a "\r", returns a last line that has no break, and adds no
// empty line after a final break.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line, the last included, gets `end`, so joining split lines gives back a file ending in a
// line break; passing "\r\n" converts it to CRLF.
std::string join_lines(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  for (const auto& line : lines) text.append(line).append(end);
  return text;
}

// Decodes one Base64 line, lets `change` edit the bytes, encodes it again.
template <typename Change>
std::string with_line_bytes(std::string_view file, std::size_t line, Change change) {
  auto lines = split_lines(file);
  auto bytes = decode_base64(lines.at(line));
  EXPECT_TRUE(bytes);
  // If the line does not decode, the expectation fails and `change` works on empty bytes.
  std::vector<std::uint8_t> edited = bytes.value_or(std::vector<std::uint8_t>{});
  change(edited);
  // Re-encoding yields canonical padded Base64, so the parser sees only the edited bytes as
  // changed.
  lines.at(line) = encode_base64(std::span<const std::uint8_t>(edited));
  return join_lines(lines);
}

std::string with_line(std::string_view file, std::size_t line, std::string text) {
  auto lines = split_lines(file);
  lines.at(line) = std::move(text);
  return join_lines(lines);
}

// Stops at the first failing step, so a bad key is reported even when the signature is also bad.
IoResult<void> verify_texts(std::string_view key_text, std::string_view signature_text, std::string_view data) {
  auto key = parse_minisign_public_key(key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  return verify_minisign(*key, *signature, as_bytes(data));
}

TEST(Minisign, ReadsTheReferenceToolsFiles) {
  const auto key_file = fixture("key.pub");
  auto key = parse_minisign_public_key(key_file);
  ASSERT_TRUE(key) << key.error().text();
  // The tool names the key id in the comment line it writes, without leading zeros.
  const auto id = minisign_key_id_text(key->key_id);
  // Sixteen characters, two hex digits for each of the eight id bytes.
  ASSERT_EQ(id.size(), 16u);
  const auto comment = key_file.substr(0, key_file.find('\n'));
  // The id is cut at its first non-zero digit, so an id text beginning "0012" is compared from
  // "12" on.
  EXPECT_EQ(comment, "untrusted comment: minisign public key " + id.substr(std::min(id.find_first_not_of('0'), id.size() - 1)));

  auto prehashed = parse_minisign_signature(fixture("prehashed.minisig"));
  ASSERT_TRUE(prehashed) << prehashed.error().text();
  EXPECT_EQ(prehashed->algorithm, MinisignAlgorithm::Prehashed);
  EXPECT_EQ(prehashed->key_id, key->key_id);
  // trusted_comment holds only the text after the "trusted comment: " prefix.
  EXPECT_EQ(prehashed->trusted_comment, "timestamp:1 file:installer.bin hashed");

  auto legacy = parse_minisign_signature(fixture("legacy.minisig"));
  ASSERT_TRUE(legacy) << legacy.error().text();
  EXPECT_EQ(legacy->algorithm, MinisignAlgorithm::Legacy);
  EXPECT_EQ(legacy->trusted_comment, "legacy signature");
}

TEST(Minisign, VerifiesOnlyTheSignedBytesWithTheSigningKey) {
  const auto key = fixture("key.pub");
  const auto other_key = fixture("other.pub");
  const auto installer = fixture("installer.bin");
  const auto prehashed = fixture("prehashed.minisig");
  const auto legacy = fixture("legacy.minisig");
  auto changed = installer;
  // Flipping the lowest bit of the middle byte changes the data by exactly one bit and keeps its
  // length.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
  // Gives an empty id when the key does not parse, so a broken fixture shows up as a mismatched
  // message rather than an exception.
  const auto key_id = [](const std::string& text) {
    auto parsed = parse_minisign_public_key(text);
    return parsed ? minisign_key_id_text(parsed->key_id) : std::string();
  };
  // The other key's Ed25519 key under this key's id: only the signature
  // check itself can refuse it.
  const auto other_key_with_our_id = with_line_bytes(other_key, 1, [&](std::vector<std::uint8_t>& bytes) {
    // Bytes 2 through 9 of our key line, the range copied here, replace the same range in the
    // other key. The 42 zero bytes used if decoding fails keep copy_n within bounds.
    auto ours = decode_base64(split_lines(key).at(1)).value_or(std::vector<std::uint8_t>(42));
    std::copy_n(ours.begin() + 2, 8, bytes.begin() + 2);
  });
  const std::string mismatch_with_other =
      "the signature was made with key " + key_id(key) + " but the public key is " + key_id(other_key);

  struct Case {
    std::string name, key, signature, data, error;
  };
  // Cases with an empty error must verify. Together they show that CRLF, a missing final break,
  // trailing space on a Base64 line and any untrusted comment are accepted, while the trusted
  // comment is compared exactly, trailing space included.
  const Case cases[] = {
      {"prehashed", key, prehashed, installer, ""},
      {"legacy", key, legacy, installer, ""},
      {"empty file", key, fixture("empty.minisig"), "", ""},
      {"CRLF line endings", key, join_lines(split_lines(prehashed), "\r\n"), installer, ""},
      {"no final line break", key, prehashed.substr(0, prehashed.size() - 1), installer, ""},
      {"Base64 line with trailing space", key, with_line(prehashed, 1, split_lines(prehashed).at(1) + " "), installer, ""},
      {"changed installer, prehashed", key, prehashed, changed, "the signature does not match the data"},
      {"changed installer, legacy", key, legacy, changed, "the signature does not match the data"},
      {"truncated installer", key, prehashed, installer.substr(1), "the signature does not match the data"},
      {"signed by another key", key, fixture("foreign.minisig"), installer,
       "the signature was made with key " + key_id(other_key) + " but the public key is " + key_id(key)},
      {"checked with another key", other_key, prehashed, installer, mismatch_with_other},
      {"another key carrying our id", other_key_with_our_id, prehashed, installer,
       "the signature does not match the data"},
      {"prehashed relabelled as legacy", key,
       with_line_bytes(prehashed, 1, [](std::vector<std::uint8_t>& b) { b[1] = 'd'; }), installer,
       "the signature does not match the data"},
      {"legacy relabelled as prehashed", key,
       with_line_bytes(legacy, 1, [](std::vector<std::uint8_t>& b) { b[1] = 'D'; }), installer,
       "the signature does not match the data"},
      {"changed trusted comment", key, with_line(prehashed, 2, "trusted comment: timestamp:2 file:installer.bin hashed"),
       installer, "the trusted comment does not match its signature"},
      {"trusted comment with trailing space", key, with_line(legacy, 2, "trusted comment: legacy signature "),
       installer, "the trusted comment does not match its signature"},
      {"changed global signature", key,
       with_line_bytes(prehashed, 3, [](std::vector<std::uint8_t>& b) { b[0] ^= 0x80; }), installer,
       "the trusted comment does not match its signature"},
      {"changed untrusted comment", key, with_line(prehashed, 0, "untrusted comment: anything at all"), installer, ""},
  };
  for (const auto& c : cases) {
    auto verified = verify_texts(c.key, c.signature, c.data);
    if (c.error.empty()) {
      // The streamed message is built only when the expectation fails, so error() is read only on
      // a failed result.
      EXPECT_TRUE(verified) << c.name << ": " << verified.error().text();
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error().text(), c.error) << c.name;
      EXPECT_EQ(verified.error().kind(), IoErrorKind::InvalidData) << c.name;
    }
  }
}

// A trailing line break after the key's Base64 is trimmed by decode_base64_text; the signature's
// Base64 has none, so both forms of input are covered.
TEST(Minisign, TheBase64FormOfTheFilesVerifies) {
  // Configuration and release manifests carry each file as Base64 text.
  auto key = decode_base64_text(encode_base64(fixture("key.pub")) + "\n");
  auto signature = decode_base64_text(encode_base64(fixture("legacy.minisig")));
  ASSERT_TRUE(key && signature);
  auto verified = verify_texts(*key, *signature, fixture("installer.bin"));
  EXPECT_TRUE(verified) << verified.error().text();
}

TEST(Minisign, RefusesMalformedPublicKeys) {
  const auto key = fixture("key.pub");
  // A key file needs both lines, a key line of exactly 42 decoded bytes and a known label in byte
  // 1; "not base64!" fails on its space at offset 3.
  const std::pair<std::string, std::string> cases[] = {
      {"", "expected a comment line and a key line"},
      {split_lines(key).at(0) + "\n", "expected a comment line and a key line"},
      {split_lines(key).at(1), "expected a comment line and a key line"},
      {with_line(key, 1, "not base64!"), "the key line: invalid Base64: byte 0x20 at offset 3"},
      {with_line_bytes(key, 1, [](std::vector<std::uint8_t>& b) { b.pop_back(); }),
       "the key line holds 41 bytes instead of 42"},
      {with_line_bytes(key, 1, [](std::vector<std::uint8_t>& b) { b.push_back(0); }),
       "the key line holds 43 bytes instead of 42"},
      {with_line_bytes(key, 1, [](std::vector<std::uint8_t>& b) { b[1] = 'D'; }), "unsupported key algorithm"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = parse_minisign_public_key(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text(), "not a minisign public key: " + reason);
  }
}

TEST(Minisign, RefusesMalformedSignatures) {
  const auto sig = fixture("prehashed.minisig");
  const auto lines = split_lines(sig);
  // The signature line decodes to 74 bytes, so its Base64 is 100 characters and dropping one
  // leaves 99. The trusted comment signature decodes to 64 bytes in 88 characters, and prepending
  // one gives 89. Changing byte 0 or byte 1 both give an unsupported algorithm, so both label
  // bytes are checked.
  const std::pair<std::string, std::string> cases[] = {
      {"", "expected four lines"},
      {join_lines({lines.at(0), lines.at(1), lines.at(2)}), "expected four lines"},
      {with_line(sig, 0, "comment: " + lines.at(0)),
       "the first line does not start with \"untrusted comment: \""},
      {with_line(sig, 0, "Untrusted comment: x"), "the first line does not start with \"untrusted comment: \""},
      {with_line(sig, 1, lines.at(1).substr(0, lines.at(1).size() - 1)),
       "the signature line: invalid Base64: length 99 is not a multiple of four"},
      {with_line_bytes(sig, 1, [](std::vector<std::uint8_t>& b) { b.pop_back(); }),
       "the signature line holds 73 bytes instead of 74"},
      {with_line_bytes(sig, 1, [](std::vector<std::uint8_t>& b) { b[0] = 'e'; }), "unsupported signature algorithm"},
      {with_line_bytes(sig, 1, [](std::vector<std::uint8_t>& b) { b[1] = 'x'; }), "unsupported signature algorithm"},
      {with_line(sig, 2, "trusted comment:x"), "the third line does not start with \"trusted comment: \""},
      {with_line(sig, 2, lines.at(3)), "the third line does not start with \"trusted comment: \""},
      {with_line(sig, 3, "A" + lines.at(3)),
       "the trusted comment signature line: invalid Base64: length 89 is not a multiple of four"},
      {with_line_bytes(sig, 3, [](std::vector<std::uint8_t>& b) { b.resize(63); }),
       "the trusted comment signature line holds 63 bytes instead of 64"},
  };
  // Every reason arrives after the common "not a minisign signature: " prefix, so the test
  // compares the full text.
  for (const auto& [text, reason] : cases) {
    auto parsed = parse_minisign_signature(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text(), "not a minisign signature: " + reason);
  }
}

}  // namespace
}  // namespace vemtra
