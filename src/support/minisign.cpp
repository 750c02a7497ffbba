/*
 * Parses minisign public keys and signatures and checks signatures with libsodium. A key is a
 * comment line plus a Base64 line holding a two-letter algorithm tag, an 8-byte key id and a
 * 32-byte Ed25519 key. A signature is four lines: a comment, the tagged signature, the trusted
 * comment and that comment's own signature. verify_minisign compares key ids, checks the Ed25519
 * signature over the data or its BLAKE2b-512 hash, then checks the global signature over the
 * signature bytes followed by the trusted comment. verify_minisign_base64 chains Base64 decoding,
 * parsing and verification, and returns the first error.
 */
#include "support/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "support/base64.hpp"
#include "support/text.hpp"

namespace vemtra {
namespace {

constexpr std::string_view kNotAPublicKey = "not a minisign public key: ";
constexpr std::string_view kNotASignature = "not a minisign signature: ";
constexpr std::string_view kKeyIdMismatch = "the signature was made with key {} but the public key is {}";
constexpr std::string_view kDataMismatch = "the signature does not match the data";
constexpr std::string_view kTrustedCommentMismatch = "the trusted comment does not match its signature";
constexpr std::string_view kNoCrypto = "the cryptography library could not be initialised";

constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
// The sizes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte key; the signature
// line holds a 64-byte signature instead of the key.
constexpr std::size_t kPublicKeySize = 2 + 8 + 32;
constexpr std::size_t kSignatureSize = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureSize = 64;

std::unexpected<IoError> invalid(std::string_view what, std::string_view reason) {
  return io_error(IoErrorKind::InvalidData, std::string(what).append(reason));
}

// The first `count` lines, each without its "\n" or "\r\n"; none when the
// text has fewer lines. Anything after them is not part of the format.
std::optional<std::vector<std::string_view>> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  // A final line without a newline still counts. "a\nb" gives two lines, while "a\n" with a count
  // of 2 gives none, because no empty line follows the last newline.
  while (lines.size() < count && !text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // This strips the "\r" left by Windows line endings.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.size() < count) return std::nullopt;
  return lines;
}

// A Base64 line of exactly `size` bytes; white space around it is tolerated,
// as the reference tools write and read it.
IoResult<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size, std::string_view what,
                                                std::string_view name) {
  auto bytes = decode_base64(trim_white_space(line));
  // The Base64 error is prefixed with the line's name, so the message says which line was bad.
  if (!bytes) return invalid(what, fmt::format("{}: {}", name, bytes.error().text()));
  if (bytes->size() != size) {
    return invalid(what, fmt::format("{} holds {} bytes instead of {}", name, bytes->size(), size));
  }
  return bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  // The caller must keep offset + N within bytes. decode_line's exact size check guarantees this:
  // a 42-byte key line is read at offsets 2 and 10.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

bool has_algorithm(const std::vector<std::uint8_t>& bytes, std::string_view tag) {
  // Only called after decode_line, whose fixed sizes ensure that at least two bytes are present.
  return bytes[0] == static_cast<std::uint8_t>(tag[0]) && bytes[1] == static_cast<std::uint8_t>(tag[1]);
}

bool verify_ed25519(const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace

IoResult<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = first_lines(text, 2);
  // Unlike a signature, a key's first line is not checked for the untrusted-comment prefix.
  if (!lines) return invalid(kNotAPublicKey, "expected a comment line and a key line");
  auto bytes = decode_line((*lines)[1], kPublicKeySize, kNotAPublicKey, "the key line");
  if (!bytes) return std::unexpected(bytes.error());
  // Keys accept only the "Ed" tag; signatures accept "Ed" and "ED".
  if (!has_algorithm(*bytes, "Ed")) return invalid(kNotAPublicKey, "unsupported key algorithm");
  return MinisignPublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

IoResult<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = first_lines(text, 4);
  if (!lines) return invalid(kNotASignature, "expected four lines");
  if (!(*lines)[0].starts_with(kUntrustedCommentPrefix)) {
    return invalid(kNotASignature, "the first line does not start with \"untrusted comment: \"");
  }
  auto bytes = decode_line((*lines)[1], kSignatureSize, kNotASignature, "the signature line");
  if (!bytes) return std::unexpected(bytes.error());
  if (!(*lines)[2].starts_with(kTrustedCommentPrefix)) {
    return invalid(kNotASignature, "the third line does not start with \"trusted comment: \"");
  }
  auto global = decode_line((*lines)[3], kGlobalSignatureSize, kNotASignature, "the trusted comment signature line");
  if (!global) return std::unexpected(global.error());

  MinisignSignature signature;
  // "Ed" signs the data itself, and "ED" signs its BLAKE2b-512 hash, as verify_minisign computes
  // below.
  if (has_algorithm(*bytes, "Ed")) {
    signature.algorithm = MinisignAlgorithm::Legacy;
  } else if (has_algorithm(*bytes, "ED")) {
    signature.algorithm = MinisignAlgorithm::Prehashed;
  } else {
    return invalid(kNotASignature, "unsupported signature algorithm");
  }
  signature.key_id = take<8>(*bytes, 2);
  signature.signature = take<64>(*bytes, 10);
  // The trusted comment is kept exactly as written after its prefix, with only the line ending
  // removed, since the global signature covers these bytes.
  signature.trusted_comment = std::string((*lines)[2].substr(kTrustedCommentPrefix.size()));
  signature.global_signature = take<64>(*global, 0);
  return signature;
}

IoResult<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                               std::span<const std::uint8_t> data) {
  // sodium_init returns 1, not a negative value, when libsodium is already initialised, so calling
  // it on each verification is fine.
  if (sodium_init() < 0) return io_error(IoErrorKind::Other, std::string(kNoCrypto));
  // The key ids are compared before any cryptography, so a wrong key gives a message naming both
  // ids rather than a mismatch.
  if (signature.key_id != key.key_id) {
    return io_error(IoErrorKind::InvalidData,
                    fmt::format(fmt::runtime(kKeyIdMismatch), minisign_key_id_text(signature.key_id),
                                minisign_key_id_text(key.key_id)));
  }

  static_assert(crypto_generichash_BYTES_MAX == 64, "BLAKE2b-512");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> message = data;
  if (signature.algorithm == MinisignAlgorithm::Prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    // message points into hash, which lives until the function returns.
    message = hash;
  }
  if (!verify_ed25519(signature.signature, message, key.key)) {
    return io_error(IoErrorKind::InvalidData, std::string(kDataMismatch));
  }

  // The global signature covers the 64 signature bytes followed by the comment, so an altered
  // comment fails here even when the data signature holds.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!verify_ed25519(signature.global_signature, signed_comment, key.key)) {
    return io_error(IoErrorKind::InvalidData, std::string(kTrustedCommentMismatch));
  }
  return {};
}

IoResult<void> verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                                      std::span<const std::uint8_t> data) {
  // Both arguments are the complete minisign texts in Base64. decode_base64_text trims them and
  // requires UTF-8 before parsing.
  auto key_text = decode_base64_text(public_key_base64);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature_text = decode_base64_text(signature_base64);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  return verify_minisign(*key, *signature, data);
}

std::string minisign_key_id_text(const MinisignKeyId& key_id) {
  // minisign reads the id as a little-endian 64-bit number.
  std::string text;
  // The bytes are printed last first: the id bytes 01 02 03 04 05 06 07 08 give
  // "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

}  // namespace vemtra
