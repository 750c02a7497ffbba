// The release manifest: the JSON document a release endpoint answers with,
// read strictly into the fields the update check uses.
#include "framework/updater/release_manifest.hpp"

#include <fmt/format.h>

#include "support/url/url.hpp"

namespace vemtra::framework::updater::detail {
namespace {

// Messages with {} are filled in through fmt::runtime because they are not format literals.
constexpr std::string_view kNotJson = "error decoding response body: {}";
constexpr std::string_view kTooDeep = "the document nests deeper than {} levels";
constexpr std::string_view kNotAnObject = "the release manifest is not a JSON object";
constexpr std::string_view kNoVersion = "the `version` field was not set on the updater response";
constexpr std::string_view kBadVersion = "the `version` field of the updater response is not a semantic version: {}";
constexpr std::string_view kBadText = "the `{}` field of the updater response is not a text";
constexpr std::string_view kBadPlatforms = "the `platforms` field of the updater response is not an object of "
                                           "platforms with a `url` and a `signature` each";
constexpr std::string_view kNoUrl = "the `url` field was not set on the updater response";
constexpr std::string_view kNoSignature = "the `signature` field was not set on the updater response";
constexpr std::string_view kBadUrl = "the `url` field of the updater response is not a valid URL: {}";

// Brackets inside strings aside; run before the parse, which would keep
// every level it enters. A document that is not JSON fails the parse anyway.
bool nests_deeper_than(std::span<const std::uint8_t> json, int limit) {
  // Only brackets outside strings count; a backslash skips the next byte, so in "a\"[" the bracket
  // stays inside the string. Closing brackets are not checked against openers.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const std::uint8_t byte : json) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (byte == '\\') {
        escaped = true;
      } else if (byte == '"') {
        in_string = false;
      }
    } else if (byte == '"') {
      in_string = true;
    } else if (byte == '[' || byte == '{') {
      // Returns as soon as one bracket goes past the limit: with a limit of 32, at the 33rd nested
      // '[' or '{', without scanning the rest.
      if (++depth > limit) return true;
    } else if (byte == ']' || byte == '}') {
      --depth;
    }
  }
  return false;
}

FrameworkResult<std::optional<std::string>> optional_text(const nlohmann::json& manifest, std::string_view key) {
  const auto found = manifest.find(key);
  // A missing key and a JSON null both mean the field is absent; any other non-text value is an
  // error naming the key.
  if (found == manifest.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) return framework_error(fmt::format(fmt::runtime(kBadText), key));
  return found->get<std::string>();
}

FrameworkResult<ReleaseFiles> read_files(const nlohmann::json& entry) {
  const auto url = entry.find("url");
  // A url that is present but not text is reported as not set. The url is checked before the
  // signature, so an entry missing both reports the url.
  if (url == entry.end() || !url->is_string()) return framework_error(std::string(kNoUrl));
  const auto signature = entry.find("signature");
  if (signature == entry.end() || !signature->is_string()) return framework_error(std::string(kNoSignature));
  auto parsed = url::parse_url(url->get_ref<const std::string&>());
  if (!parsed) return framework_error(fmt::format(fmt::runtime(kBadUrl), parsed.error().text()));
  // The stored address is the serialized form of the parsed URL, not the text as sent.
  return ReleaseFiles{url::serialize_url(*parsed), signature->get<std::string>()};
}

FrameworkResult<void> read_platforms(const nlohmann::json& platforms, ReleaseManifest& out) {
  if (!platforms.is_object()) return framework_error(std::string(kBadPlatforms));
  for (const auto& [key, entry] : platforms.items()) {
    // One malformed entry fails the whole manifest; entries read before it are left in out, but
    // out is then discarded.
    if (!entry.is_object()) return framework_error(std::string(kBadPlatforms));
    auto files = read_files(entry);
    if (!files) return std::unexpected(files.error());
    out.platforms.emplace_back(key, std::move(*files));
  }
  return {};
}

}  // namespace

FrameworkResult<ReleaseManifest> read_release_manifest(const nlohmann::json& manifest) {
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
  // A present, non-null `platforms` wins, and any top-level url and signature are then not read.
  // An empty platforms object gives a manifest with no files, which the platform lookup later
  // reports as not found.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
    if (auto read = read_platforms(*platforms, out); !read) return std::unexpected(read.error());
    return out;
  }
  // Without platforms, the top-level url and signature are required.
  auto files = read_files(manifest);
  if (!files) return std::unexpected(files.error());
  out.release = std::move(*files);
  return out;
}

FrameworkResult<nlohmann::json> parse_release_json(std::span<const std::uint8_t> body) {
  // A document that is too deep gets the same "error decoding response body" prefix as a parse
  // failure, for example "error decoding response body: the document nests deeper than 32 levels".
  if (nests_deeper_than(body, kMaxReleaseJsonDepth)) {
    const std::string reason = fmt::format(fmt::runtime(kTooDeep), kMaxReleaseJsonDepth);
    return framework_error(fmt::format(fmt::runtime(kNotJson), reason));
  }
  // Parse exceptions become error values here because an exception escaping a task terminates the
  // program.
  try {
    return nlohmann::json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& error) {
    return framework_error(fmt::format(fmt::runtime(kNotJson), error.what()));
  }
}

}  // namespace vemtra::framework::updater::detail
