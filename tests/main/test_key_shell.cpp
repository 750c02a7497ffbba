// The program with one change for the tests: its updater trusts the public
// key in VEMTRA_TEST_UPDATER_PUBKEY (the Base64 of a minisign key file) in
// place of the release key, so that a test can sign a kept update with a
// key of its own. Without that variable it is the program as released.
#include <cstdlib>

#include "main/shell_main.hpp"

namespace {

vemtra::IoResult<vemtra::config::ApplicationContext> context_with_test_key(vemtra::config::EmbeddedAssetTable assets) {
  auto context = vemtra::config::context_entry(assets);
  const char* key = std::getenv("VEMTRA_TEST_UPDATER_PUBKEY");
  if (context && key != nullptr) context->configuration.plugin_settings["updater"]["pubkey"] = key;
  return context;
}

}  // namespace

int main() {
  vemtra::shell_main(context_with_test_key);
  return vemtra::EXIT_BUILD_FAILED;
}
