// Base64 texts: the strict decoder, the text decoder, and a round trip of
// what decodes.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "support/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  if (auto bytes = vemtra::decode_base64(text)) {
    // Only canonical Base64 decodes, so encoding gives the input back.
    if (vemtra::encode_base64(*bytes) != text) std::abort();
  }
  (void)vemtra::decode_base64_text(text);
  return 0;
}
