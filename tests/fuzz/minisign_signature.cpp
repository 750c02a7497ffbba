// A minisign signature: the Base64 text a manifest or pending.sig carries,
// or the signature file text itself, read and checked against a key and the
// signed bytes as the download check does.
#include <array>

#include "fuzz_input.hpp"
#include "support/base64.hpp"
#include "support/minisign.hpp"

namespace {

constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key F95F2E9F99131C29\nRWQpHBOZny5f+bniipbALdkFu2CiJsQ0mFpwYlsmPV2ZbfcKHp2SUOLz\n";
constexpr std::array<std::uint8_t, 16> kSignedBytes = {'i', 'n', 's', 't', 'a', 'l', 'l', 'e',
                                                       'r', ' ', 'b', 'y', 't', 'e', 's', '\n'};

void check(std::string_view signature_text) {
  static const vemtra::MinisignPublicKey key = *vemtra::parse_minisign_public_key(kPublicKey);
  auto signature = vemtra::parse_minisign_signature(signature_text);
  if (signature) (void)vemtra::verify_minisign(key, *signature, kSignedBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  check(text);
  if (auto decoded = vemtra::decode_base64_text(text)) check(*decoded);
  return 0;
}
