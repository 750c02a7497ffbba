// The content of pending.version, which the next launch reads only when it
// is UTF-8 text.
#include "fuzz_input.hpp"
#include "support/text.hpp"
#include "updater/pending_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vemtra::SemanticVersion running = *vemtra::parse_semantic_version("0.1.6");
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  if (!vemtra::is_valid_utf8(text)) return 0;
  if (auto version = vemtra::updater::parse_pending_version(text)) (void)vemtra::is_newer_version(*version, running);
  return 0;
}
