// minisign public keys and signatures: the two text file formats and the
// verification of data against them (Ed25519 over the data, or over its
// BLAKE2b-512 hash, plus the signature over the trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/io_error.hpp"

namespace vemtra {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
  Legacy,     // "Ed": the signature is made over the data itself
  Prehashed,  // "ED": the signature is made over the BLAKE2b-512 hash of the data
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  // Made over `signature` followed by `trusted_comment`.
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public key file: a comment line, then the Base64 of "Ed",
// the key id and the Ed25519 key.
IoResult<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a signature file: "untrusted comment: ...", the Base64 of the
// algorithm, key id and signature, "trusted comment: ...", and the Base64 of
// the global signature.
IoResult<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when the signature was made by this key, over these bytes,
// and its trusted comment is the one that was signed.
IoResult<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                               std::span<const std::uint8_t> data);

// The whole check of a signed download, in this order: the Base64 text of a
// public key file is decoded (see decode_base64_text) and read as a key,
// then the Base64 text of a signature file likewise, then the data is
// verified. The first failure is the result.
IoResult<void> verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                                      std::span<const std::uint8_t> data);

// The key id as the number minisign shows: 16 upper-case hexadecimal digits
// of the little-endian value (minisign itself leaves out leading zeros).
std::string minisign_key_id_text(const MinisignKeyId& key_id);

}  // namespace vemtra
