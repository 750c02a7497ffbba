// Writes the minisign public-key file that the configured key text encodes,
// for the minisign tool to read.
#include <cstdio>

#include "config/application_config.hpp"
#include "support/base64.hpp"

int main() {
  const auto file = vemtra::decode_base64_text(vemtra::config::updater_pubkey);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().text().c_str());
    return 1;
  }
  return std::fwrite(file->data(), 1, file->size(), stdout) == file->size() ? 0 : 1;
}
