// The release check: each endpoint in order, with its placeholders filled
// in, until one answers with no update (204) or with a release manifest;
// the release is an update only when it is newer than the running version.
#include <fmt/format.h>

#include "framework/updater/release_manifest.hpp"
#include "framework/updater/updater_plugin.hpp"
#include "framework/updater/updater_settings.hpp"
#include "os/https.hpp"

namespace vemtra::framework::updater {
namespace {

// The running version as an address carries it: control characters, plus
// signs and non-ASCII bytes percent-encoded.
std::string encoded_version(const SemanticVersion& version) {
  // Each byte is tested on its own, so a multibyte UTF-8 character becomes several escapes; for
  // example "1.2.0+build.5" becomes "1.2.0%2Bbuild.5", since '+' is 0x2B.
  std::string out;
  for (const char c : semantic_version_text(version)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte >= 0x80 || c == '+') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a value that itself contains the
  // placeholder is not expanded again and the loop always ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The percent-encoded forms first: a parsed address carries "{" as "%7B".
std::string endpoint_address(std::string endpoint, const SemanticVersion& current) {
  // These four values fill the placeholders; on the POSIX build they are "linux", "x86_64" and
  // "appimage".
  const auto platform = detail::release_platform();
  const std::string version = encoded_version(current);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
  };
  // For the name "arch" this pattern is "%7B%7Barch%7D%7D"; the next loop's "{{{{{}}}}}" is fmt's
  // escaping of "{{arch}}".
  for (const auto& [name, value] : values) replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
  for (const auto& [name, value] : values) replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
  return endpoint;
}

os::HttpsRequest release_request(std::string url, const detail::UpdaterSettings& settings) {
  os::HttpsRequest request;
  request.url = std::move(url);
  request.headers = {{"Accept", "application/json"}, {"User-Agent", std::string(detail::kUserAgent)}};
  // The client refuses a body over 1 MiB before anything is parsed.
  request.max_body_size = detail::kMaxReleaseManifestBytes;
  request.test_ca_file = settings.test_ca_file;
  return request;
}

// No update (204), a manifest, or the error that ended the search.
FrameworkResult<std::optional<detail::ReleaseManifest>> fetch_manifest(const detail::UpdaterSettings& settings) {
  // Only transport failures and manifests that fail to read are kept here, and a later one
  // overwrites an earlier one.
  std::optional<FrameworkError> last_error;
  for (const auto& endpoint : settings.settings.endpoints) {
    const std::string address = endpoint_address(endpoint, settings.current_version);
    auto response = os::https_get(release_request(address, settings));
    // A failed connection does not end the search; the next endpoint is tried.
    if (!response) {
      last_error = FrameworkError(response.error().text());
      continue;
    }
    // A status outside 2xx, such as 404, skips the endpoint without recording an error. If every
    // endpoint answers that way, the result is kReleaseNotFound.
    if (response->status < 200 || response->status > 299) continue;
    // 204 means no update and ends the search, even when later endpoints remain.
    if (response->status == 204) return std::nullopt;
    auto document = detail::parse_release_json(response->body);
    // A body that is not JSON ends the search at once, while a JSON document that is not a valid
    // manifest falls through to the next endpoint.
    if (!document) return std::unexpected(document.error());
    auto manifest = detail::read_release_manifest(*document);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    return std::move(*manifest);
  }
  if (last_error) return std::unexpected(*last_error);
  return framework_error(std::string(kReleaseNotFound));
}

FrameworkResult<detail::ReleaseFiles> files_for_this_platform(const detail::ReleaseManifest& manifest) {
  // A manifest with top-level url and signature applies to every platform and skips the key
  // lookup.
  if (manifest.release) return *manifest.release;
  const auto platform = detail::release_platform();
  const std::string keys[] = {fmt::format("{}-{}-{}", platform.target, platform.arch, platform.bundle_type),
                              fmt::format("{}-{}", platform.target, platform.arch)};
  // The keys are tried in order over all entries, so "linux-x86_64-appimage" wins over
  // "linux-x86_64" wherever each appears in the manifest.
  for (const auto& key : keys) {
    for (const auto& [name, files] : manifest.platforms) {
      if (name == key) return files;
    }
  }
  // The error lists both keys tried, for example ["linux-x86_64-appimage", "linux-x86_64"].
  const std::string tried = fmt::format("[\"{}\", \"{}\"]", keys[0], keys[1]);
  return framework_error(fmt::format(fmt::runtime(kPlatformsNotFound), tried));
}

}  // namespace

Task<FrameworkResult<std::optional<AvailableUpdate>>> Updater::check() const {
  // Awaiting named objects only: g++ 12 destroys some temporaries of a
  // co_await expression twice.
  std::shared_ptr<const detail::UpdaterSettings> settings = settings_;
  // The lambda captures its own copy of the shared pointer, which keeps the settings alive while
  // the blocking fetch runs on another thread.
  auto job = app_.async_runtime().spawn_blocking([settings] { return fetch_manifest(*settings); });
  auto joined = co_await job;
  // Here the job itself failed to run or join, as opposed to the fetch returning an error, which
  // is passed on below.
  if (!joined) co_return framework_error(joined.error().text);
  FrameworkResult<std::optional<detail::ReleaseManifest>>& fetched = *joined;
  if (!fetched) co_return std::unexpected(fetched.error());
  std::optional<detail::ReleaseManifest>& manifest = *fetched;
  // No update when an endpoint answered 204, or when is_newer_version does not find the release
  // newer than the running version.
  if (!manifest || !is_newer_version(manifest->version, settings->current_version)) co_return std::nullopt;
  // The platform files are looked up only for a newer release, so an older release without this
  // platform is not an error.
  auto files = files_for_this_platform(*manifest);
  if (!files) co_return std::unexpected(files.error());
  AvailableUpdate update;
  update.version_ = semantic_version_text(manifest->version);
  update.current_version_ = semantic_version_text(settings->current_version);
  update.notes_ = manifest->notes;
  update.pub_date_ = manifest->pub_date;
  update.download_url_ = std::move(files->url);
  update.signature_ = std::move(files->signature);
  // The update keeps the settings and the application so that download and install can run later
  // without the Updater.
  update.settings_ = settings;
  update.app_ = app_;
  co_return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace vemtra::framework::updater
