// The release check: each endpoint in order, with its placeholders filled
// in, until one answers with no update (204) or with a release manifest;
// the release is an update only when it is newer than the running version.
#include <fmt/format.h>

#include "framework/updater/updater_plugin.hpp"
#include "framework/updater/updater_settings.hpp"
#include "os/https.hpp"
#include "support/url/url.hpp"

namespace vemtra::framework::updater {
namespace {

constexpr std::string_view kNotJson = "error decoding response body: {}";
constexpr std::string_view kNotAnObject = "the release manifest is not a JSON object";
constexpr std::string_view kNoVersion = "the `version` field was not set on the updater response";
constexpr std::string_view kBadVersion = "the `version` field of the updater response is not a semantic version: {}";
constexpr std::string_view kBadText = "the `{}` field of the updater response is not a text";
constexpr std::string_view kBadPlatforms = "the `platforms` field of the updater response is not an object of "
                                           "platforms with a `url` and a `signature` each";
constexpr std::string_view kNoUrl = "the `url` field was not set on the updater response";
constexpr std::string_view kNoSignature = "the `signature` field was not set on the updater response";
constexpr std::string_view kBadUrl = "the `url` field of the updater response is not a valid URL: {}";

struct ReleaseFiles {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Keyed by platform; or the one release of the top-level fields.
  std::vector<std::pair<std::string, ReleaseFiles>> platforms;
  std::optional<ReleaseFiles> release;
};

// The running version as an address carries it: control characters, plus
// signs and non-ASCII bytes percent-encoded.
std::string encoded_version(const SemanticVersion& version) {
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
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The percent-encoded forms first: a parsed address carries "{" as "%7B".
std::string endpoint_address(std::string endpoint, const SemanticVersion& current) {
  const auto platform = detail::release_platform();
  const std::string version = encoded_version(current);
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.bundle_type},
  };
  for (const auto& [name, value] : values) replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
  for (const auto& [name, value] : values) replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
  return endpoint;
}

FrameworkResult<std::optional<std::string>> optional_text(const nlohmann::json& manifest, std::string_view key) {
  const auto found = manifest.find(key);
  if (found == manifest.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return framework_error(fmt::format(fmt::runtime(kBadText), key));
  return found->get<std::string>();
}

FrameworkResult<ReleaseFiles> read_files(const nlohmann::json& entry) {
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return framework_error(std::string(kNoUrl));
  const auto signature = entry.find("signature");
  if (signature == entry.end() || !signature->is_string()) return framework_error(std::string(kNoSignature));
  auto parsed = url::parse_url(url->get_ref<const std::string&>());
  if (!parsed) return framework_error(fmt::format(fmt::runtime(kBadUrl), parsed.error().text()));
  return ReleaseFiles{url::serialize_url(*parsed), signature->get<std::string>()};
}

FrameworkResult<void> read_platforms(const nlohmann::json& platforms, ReleaseManifest& out) {
  if (!platforms.is_object()) return framework_error(std::string(kBadPlatforms));
  for (const auto& [key, entry] : platforms.items()) {
    if (!entry.is_object()) return framework_error(std::string(kBadPlatforms));
    auto files = read_files(entry);
    if (!files) return std::unexpected(files.error());
    out.platforms.emplace_back(key, std::move(*files));
  }
  return {};
}

FrameworkResult<ReleaseManifest> read_manifest(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return framework_error(std::string(kNotAnObject));
  ReleaseManifest out;
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return framework_error(std::string(kNoVersion));
  auto parsed = parse_semantic_version(version->get_ref<const std::string&>());
  if (!parsed) return framework_error(fmt::format(fmt::runtime(kBadVersion), parsed.error().text()));
  out.version = std::move(*parsed);
  auto notes = optional_text(manifest, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);
  auto pub_date = optional_text(manifest, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  out.pub_date = std::move(*pub_date);
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
    if (auto read = read_platforms(*platforms, out); !read) return std::unexpected(read.error());
    return out;
  }
  auto files = read_files(manifest);
  if (!files) return std::unexpected(files.error());
  out.release = std::move(*files);
  return out;
}

FrameworkResult<nlohmann::json> parse_body(const std::vector<std::uint8_t>& body) {
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& error) {
    return framework_error(fmt::format(fmt::runtime(kNotJson), error.what()));
  }
}

os::HttpsRequest release_request(std::string url, const detail::UpdaterSettings& settings) {
  os::HttpsRequest request;
  request.url = std::move(url);
  request.headers = {{"Accept", "application/json"}, {"User-Agent", std::string(detail::kUserAgent)}};
  request.test_ca_file = settings.test_ca_file;
  return request;
}

// No update (204), a manifest, or the error that ended the search.
FrameworkResult<std::optional<ReleaseManifest>> fetch_manifest(const detail::UpdaterSettings& settings) {
  std::optional<FrameworkError> last_error;
  for (const auto& endpoint : settings.settings.endpoints) {
    const std::string address = endpoint_address(endpoint, settings.current_version);
    auto response = os::https_get(release_request(address, settings));
    if (!response) {
      last_error = FrameworkError(response.error().text());
      continue;
    }
    if (response->status < 200 || response->status > 299) continue;
    if (response->status == 204) return std::nullopt;
    auto document = parse_body(response->body);
    if (!document) return std::unexpected(document.error());
    auto manifest = read_manifest(*document);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    return std::move(*manifest);
  }
  if (last_error) return std::unexpected(*last_error);
  return framework_error(std::string(kReleaseNotFound));
}

FrameworkResult<ReleaseFiles> files_for_this_platform(const ReleaseManifest& manifest) {
  if (manifest.release) return *manifest.release;
  const auto platform = detail::release_platform();
  const std::string keys[] = {fmt::format("{}-{}-{}", platform.target, platform.arch, platform.bundle_type),
                              fmt::format("{}-{}", platform.target, platform.arch)};
  for (const auto& key : keys) {
    for (const auto& [name, files] : manifest.platforms) {
      if (name == key) return files;
    }
  }
  const std::string tried = fmt::format("[\"{}\", \"{}\"]", keys[0], keys[1]);
  return framework_error(fmt::format(fmt::runtime(kPlatformsNotFound), tried));
}

}  // namespace

Task<FrameworkResult<std::optional<AvailableUpdate>>> Updater::check() const {
  // Awaiting named objects only: g++ 12 destroys some temporaries of a
  // co_await expression twice.
  std::shared_ptr<const detail::UpdaterSettings> settings = settings_;
  auto job = app_.async_runtime().spawn_blocking([settings] { return fetch_manifest(*settings); });
  auto joined = co_await job;
  if (!joined) co_return framework_error(joined.error().text);
  FrameworkResult<std::optional<ReleaseManifest>>& fetched = *joined;
  if (!fetched) co_return std::unexpected(fetched.error());
  std::optional<ReleaseManifest>& manifest = *fetched;
  if (!manifest || !is_newer_version(manifest->version, settings->current_version)) co_return std::nullopt;
  auto files = files_for_this_platform(*manifest);
  if (!files) co_return std::unexpected(files.error());
  AvailableUpdate update;
  update.version_ = semantic_version_text(manifest->version);
  update.current_version_ = semantic_version_text(settings->current_version);
  update.notes_ = manifest->notes;
  update.pub_date_ = manifest->pub_date;
  update.download_url_ = std::move(files->url);
  update.signature_ = std::move(files->signature);
  update.settings_ = settings;
  update.app_ = app_;
  co_return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace vemtra::framework::updater
