// The migration script's standard output, decoded as the start-up decodes it.
#include "fuzz_input.hpp"
#include "local_startup/local_entry.hpp"
#include "support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vemtra::parse_local_entry(vemtra::decode_utf8_lossy(vemtra::fuzz::as_text(data, size)));
  return 0;
}
