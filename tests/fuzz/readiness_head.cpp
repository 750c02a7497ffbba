// What the readiness probe received on its socket, up to and past the end of
// the response head, checked against the launch's nonce.
#include "fuzz_input.hpp"
#include "local_startup/readiness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received = vemtra::fuzz::as_text(data, size);
  const std::size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return 0;
  (void)vemtra::check_response_head(received, head_end, "0f3c2a9e-6b1d-4e57-9a08-5c7d1e2f3a4b");
  return 0;
}
