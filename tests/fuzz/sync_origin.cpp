// The sync origin from the environment (VEMTRA_SYNC_SERVER_URL, then
// VEMTRA_SERVER_URL after the first line feed) and from compiled-in texts.
// Only valid Unicode reaches the rules: the environment reader drops the rest.
#include "connected/sync_origin.hpp"
#include "fuzz_input.hpp"
#include "support/text.hpp"

namespace connected = vemtra::connected;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemtra::fuzz::as_text(data, size);
  if (!vemtra::is_valid_utf8(text)) return 0;
  const std::size_t split = text.find('\n');
  const std::string_view first = text.substr(0, split);
  const std::optional<std::string_view> second =
      split == std::string_view::npos ? std::nullopt : std::optional(text.substr(split + 1));
  const connected::SyncOriginSettings from_env{.allow_env_sync_origin = true};
  (void)connected::resolve_sync_origin(from_env, first, second);
  (void)connected::resolve_sync_origin(from_env, std::nullopt, first);
  const connected::SyncOriginSettings compiled{.default_sync_origin = first, .default_server_origin = second};
  (void)connected::resolve_sync_origin(compiled, std::nullopt, std::nullopt);
  return 0;
}
