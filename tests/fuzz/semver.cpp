// Semantic versions: the parser, the canonical text (which parses back to
// the same version) and the order against the running version.
#include <cstdlib>

#include "fuzz_input.hpp"
#include "support/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vemtra::SemanticVersion running = *vemtra::parse_semantic_version("0.1.6");
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  auto version = vemtra::parse_semantic_version(text);
  if (!version) return 0;
  // Nothing is trimmed or normalised: the text of an accepted version is the input.
  if (vemtra::semantic_version_text(*version) != text) std::abort();
  (void)vemtra::is_newer_version(*version, running);
  (void)vemtra::is_newer_version(running, *version);
  return 0;
}
