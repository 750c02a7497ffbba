// The content of auth-secret.txt and of device-id.txt.
#include "fuzz_input.hpp"
#include "local_startup/saved_identity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = vemtra::fuzz::as_text(data, size);
  (void)vemtra::local_startup::parse_saved_auth_secret(content);
  (void)vemtra::local_startup::parse_saved_device_id(content);
  return 0;
}
