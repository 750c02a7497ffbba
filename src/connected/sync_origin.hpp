// Which origin the maker's sync service has for this launch: the compiled-in
// settings or, when allowed, the environment, each validated strictly as an
// HTTPS origin.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.hpp"

namespace vemtra::connected {

inline constexpr std::string_view kSyncNeedsHttpsOrigin =
    "Vemtra sync needs an explicit HTTPS origin";
inline constexpr std::string_view kSyncNeedsNoUnrelatedPath =
    "Vemtra sync needs an HTTPS origin without an unrelated path";
inline constexpr std::string_view kInvalidServerUrl = "Invalid Vemtra server URL";
inline constexpr std::string_view kSyncNeedsNoCredentialsQueryFragment =
    "Vemtra sync needs an HTTPS origin without credentials, query or fragment";
inline constexpr std::string_view kSyncOriginsDisagree =
    "Vemtra sync origin and deprecated server origin must agree";

struct SyncOriginSettings {
  // The origin of the maker's sync service.
  std::optional<std::string_view> default_sync_origin;
  // The deprecated server origin.
  std::optional<std::string_view> default_server_origin;
  // Lets VEMTRA_SYNC_SERVER_URL and VEMTRA_SERVER_URL supply the origin when
  // neither origin above is compiled in.
  bool allow_env_sync_origin = false;
};

inline constexpr SyncOriginSettings compiled_sync_origin_settings{
    .default_sync_origin = "https://sync.corbelwick.io",
    .default_server_origin = std::nullopt,
    .allow_env_sync_origin = false,
};

// The failure is one of the five texts above.
using SyncOriginResult = std::expected<std::optional<std::string>, std::string_view>;

// `sync_server_url` and `server_url` are the values of VEMTRA_SYNC_SERVER_URL
// and VEMTRA_SERVER_URL; a variable that is unset or not valid Unicode is
// passed as nothing. The result is "https://host[:port]" or nothing.
SyncOriginResult resolve_sync_origin(const SyncOriginSettings& settings,
                                     std::optional<std::string_view> sync_server_url,
                                     std::optional<std::string_view> server_url);

// The URL of one candidate with its path set to "/", or the first rule's
// failure text.
std::expected<url::Url, std::string_view> parse_sync_origin(std::string_view text);

}  // namespace vemtra::connected
