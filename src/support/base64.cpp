/*
 * Decodes and encodes standard Base64 through a 256-entry symbol table built at compile time.
 * decode_base64 checks everything before decoding: each symbol before the trailing "=" run, then
 * the padding count, then the total length. It then shifts six bits per symbol into an
 * accumulator, emits a byte whenever eight bits are held, and rejects leftover bits that are not
 * zero. decode_base64_text adds trimming and a UTF-8 check, and encode_base64 produces the one
 * form the decoder accepts.
 */
#include "support/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "support/text.hpp"

namespace vemtra {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kNotUtf8 = "decoded Base64 text is not valid UTF-8";
constexpr int kNotASymbol = -1;

// Every byte maps to -1 except the 64 alphabet symbols, which map to their index. "=" stays at -1,
// so an "=" inside the text fails the symbol check.
constexpr std::array<int, 256> make_symbol_values() {
  std::array<int, 256> values{};
  values.fill(kNotASymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return values;
}
constexpr auto kSymbolValues = make_symbol_values();

std::unexpected<IoError> invalid_base64(std::string reason) {
  return io_error(IoErrorKind::InvalidData, "invalid Base64: " + reason);
}

// Number of "=" at the end of the last group: 0, 1 or 2 are allowed.
std::size_t padding_length(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] == '=') ++n;
  return n;
}

}  // namespace

IoResult<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const std::size_t padding = padding_length(text);
  const std::string_view symbols = text.substr(0, text.size() - padding);
  // The symbol check comes first, so "QQ=A" is reported as byte 0x3d at offset 2 even though its
  // length is fine.
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (kSymbolValues[static_cast<unsigned char>(symbols[i])] == kNotASymbol) {
      return invalid_base64(fmt::format("byte 0x{:02x} at offset {}", static_cast<unsigned char>(symbols[i]), i));
    }
  }
  // For example, "A===" has the symbols "A" and a padding of 3, and is reported at offset 1.
  if (padding > 2) return invalid_base64(fmt::format("padding at offset {}", symbols.size()));
  // The length includes the padding: "QQ" fails here while "QQ==" passes.
  if (text.size() % 4 != 0) {
    return invalid_base64(fmt::format("length {} is not a multiple of four", text.size()));
  }

  std::vector<std::uint8_t> bytes;
  bytes.reserve(symbols.size() * 3 / 4);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char symbol : symbols) {
    // Trace for "QQ==", where Q is 16: after two symbols bits is 1040 with 12 bits held. 1040 >> 4
    // = 65 is pushed, and the mask leaves the four low bits, here 0. "QR==" leaves 1 and is
    // rejected below.
    bits = (bits << 6) | static_cast<std::uint32_t>(kSymbolValues[static_cast<unsigned char>(symbol)]);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      // The mask keeps only the unused low bits, so the accumulator never holds more than 12 bits.
      bits &= (1u << bit_count) - 1;
    }
  }
  // With two "=" four bits are left over, with one "=" two: canonical text
  // keeps them zero, so each byte string has exactly one encoding.
  if (bits != 0) {
    // Empty text reaches this point with nothing decoded and returns an empty vector.
    return invalid_base64(fmt::format("non-zero trailing bits in the last symbol at offset {}", symbols.size() - 1));
  }
  return bytes;
}

IoResult<std::string> decode_base64_text(std::string_view text) {
  // decode_base64 rejects white space itself, so trimming has to happen here. White space inside
  // the text still fails.
  auto bytes = decode_base64(trim_white_space(text));
  if (!bytes) return std::unexpected(bytes.error());
  std::string decoded(bytes->begin(), bytes->end());
  if (!is_valid_utf8(decoded)) return io_error(IoErrorKind::InvalidData, std::string(kNotUtf8));
  return decoded;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t s = 0; s < 4; ++s) {
      // With n input bytes, symbols 0 to n carry data and the rest are "=": one byte gives two
      // symbols and "==". The unused low bits are zero because group starts at 0, which is what
      // the decoder requires.
      text += s <= n ? kAlphabet[(group >> (18 - 6 * s)) & 0x3F] : '=';
    }
  }
  return text;
}

std::string encode_base64(std::string_view bytes) {
  // The characters are read as raw bytes, whatever their encoding.
  return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vemtra
