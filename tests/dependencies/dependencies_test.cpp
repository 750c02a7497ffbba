// Proves that the C libraries each build links (Debian's on Linux, the
// mingw-w64 builds on Windows) are usable: they initialise and round-trip.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

TEST(Dependencies, SodiumSignsAndVerifies) {
  ASSERT_GE(sodium_init(), 0);
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  ASSERT_EQ(crypto_sign_keypair(public_key.data(), secret_key.data()), 0);
  constexpr std::string_view message = "installer bytes";
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, bytes, message.size(), secret_key.data());
  EXPECT_EQ(crypto_sign_verify_detached(signature.data(), bytes, message.size(), public_key.data()), 0);
  signature[0] ^= 1;
  EXPECT_NE(crypto_sign_verify_detached(signature.data(), bytes, message.size(), public_key.data()), 0);
}

TEST(Dependencies, BrotliRoundTrips) {
  constexpr std::string_view text = "<!doctype html><title>Vemtra</title>";
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
  size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &packed_size, packed.data()));
  std::vector<std::uint8_t> unpacked(text.size());
  size_t unpacked_size = unpacked.size();
  ASSERT_EQ(BrotliDecoderDecompress(packed_size, packed.data(), &unpacked_size, unpacked.data()),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(unpacked.data()), unpacked_size), text);
}
