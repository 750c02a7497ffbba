// A minisign public key: the Base64 text the configuration carries, and the
// key file text inside it.
#include "fuzz_input.hpp"
#include "support/base64.hpp"
#include "support/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  (void)vemtra::parse_minisign_public_key(text);
  if (auto decoded = vemtra::decode_base64_text(text)) (void)vemtra::parse_minisign_public_key(*decoded);
  return 0;
}
