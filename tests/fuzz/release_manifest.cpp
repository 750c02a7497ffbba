// A release endpoint's answer body: the JSON document, then the manifest.
#include <span>

#include "framework/updater/release_manifest.hpp"

namespace updater = vemtra::framework::updater::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = updater::parse_release_json(std::span(data, size));
  if (document) (void)updater::read_release_manifest(*document);
  return 0;
}
