// The content of media-layout-v1.txt.
#include "fuzz_input.hpp"
#include "local_startup/data_dir_preparation.hpp"

// Raw fuzzer bytes are passed unchanged as text; the result is dropped, so only a crash fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vemtra::local_startup::check_media_marker_content(vemtra::fuzz::as_text(data, size));
  return 0;
}
