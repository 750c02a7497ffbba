// The sync-origin rules: candidates by a fixed precedence, each checked on its
// raw text first and then as a WHATWG URL, both compared as origins.
#include "connected/sync_origin.hpp"

#include "support/text.hpp"
#include "support/url/origin.hpp"

namespace vemtra::connected {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

// The two texts to validate. Either may be absent, and when both are present resolve_sync_origin
// requires them to name one origin.
struct Candidates {
  std::optional<std::string_view> primary;
  std::optional<std::string_view> deprecated;
};

Candidates choose_candidates(const SyncOriginSettings& settings,
                             std::optional<std::string_view> sync_server_url,
                             std::optional<std::string_view> server_url) {
  // Compiled-in defaults win outright. If either is set, both defaults are taken as they stand,
  // even one that is empty, and the environment values are ignored.
  if (settings.default_sync_origin || settings.default_server_origin) {
    return {settings.default_sync_origin, settings.default_server_origin};
  }
  // With no default and no permission for the environment, there are no candidates, and the result
  // is success with no origin.
  if (settings.allow_env_sync_origin) return {sync_server_url, server_url};
  return {};
}

// The comparison is on the exact text, so "/business/x", "//" or "/?a" are all rejected.
bool is_allowed_path(std::string_view path) {
  return path == "/" || path == "/business" || path == "/business/";
}

// The rules that look at the text itself, before it is parsed.
std::optional<std::string_view> check_raw_text(std::string_view text) {
  if (!text.starts_with(kHttpsPrefix)) return kSyncNeedsHttpsOrigin;
  // Under the WHATWG rules a backslash counts as a slash in an https URL, so it would slip past
  // the raw path check below.
  if (text.find('\\') != std::string_view::npos) return kSyncNeedsHttpsOrigin;
  if (contains_white_space(text)) return kSyncNeedsHttpsOrigin;
  const std::string_view after_scheme = text.substr(kHttpsPrefix.size());
  const std::size_t slash = after_scheme.find('/');
  if (slash != std::string_view::npos && !is_allowed_path(after_scheme.substr(slash))) {
    return kSyncNeedsNoUnrelatedPath;
  }
  return std::nullopt;
}

bool is_bare_https_origin(const url::Url& url) {
  const std::string path = url::serialize_path(url);
  return url.scheme == "https" && url.host && url.username.empty() && url.password.empty() &&
         !url.query && !url.fragment && (path.empty() || is_allowed_path(path));
}

}  // namespace

std::expected<url::Url, std::string_view> parse_sync_origin(std::string_view text) {
  text = trim_white_space(text);
  // The raw-text rules run first, so their failure text takes precedence over a parse failure.
  if (const auto failure = check_raw_text(text)) return std::unexpected(*failure);
  auto parsed = url::parse_url(text);
  if (!parsed) return std::unexpected(kInvalidServerUrl);
  if (!is_bare_https_origin(*parsed)) return std::unexpected(kSyncNeedsNoCredentialsQueryFragment);
  // Setting the path to one empty segment drops an allowed "/business" path; the returned URL
  // serializes with the path "/".
  parsed->path_segments = {""};
  return std::move(*parsed);
}

SyncOriginResult resolve_sync_origin(const SyncOriginSettings& settings,
                                     std::optional<std::string_view> sync_server_url,
                                     std::optional<std::string_view> server_url) {
  const Candidates candidates = choose_candidates(settings, sync_server_url, server_url);
  std::optional<url::Url> primary;
  std::optional<url::Url> deprecated;
  if (candidates.primary) {
    auto parsed = parse_sync_origin(*candidates.primary);
    // The primary is checked first, so a bad primary's text hides a bad deprecated one.
    if (!parsed) return std::unexpected(parsed.error());
    primary = std::move(*parsed);
  }
  if (candidates.deprecated) {
    auto parsed = parse_sync_origin(*candidates.deprecated);
    if (!parsed) return std::unexpected(parsed.error());
    deprecated = std::move(*parsed);
  }
  if (primary && deprecated &&
      !url::same_origin(url::url_origin(*primary), url::url_origin(*deprecated))) {
    return std::unexpected(kSyncOriginsDisagree);
  }
  // The primary is preferred; the deprecated origin is used only when no primary is given.
  const std::optional<url::Url>& chosen = primary ? primary : deprecated;
  if (!chosen) return std::optional<std::string>();
  return url::serialize_origin(url::url_origin(*chosen));
}

}  // namespace vemtra::connected
