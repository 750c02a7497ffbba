// The release manifest a release endpoint answers with: its JSON text and
// the fields the update check reads from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/error.hpp"
#include "support/semver.hpp"

namespace vemtra::framework::updater::detail {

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

// A manifest is a few KiB (per platform an address and a signature of some
// hundred bytes, and the release notes); a larger answer is refused before
// it is parsed. The JSON tree of the costliest 1 MiB document takes some
// tens of MB, so no answer can take the machine's memory.
inline constexpr std::size_t kMaxReleaseManifestBytes = std::size_t{1} << 20;
// A manifest nests three levels deep; a deeper document is refused before
// it is parsed.
inline constexpr int kMaxReleaseJsonDepth = 32;

// The body as a JSON document, nested at most kMaxReleaseJsonDepth levels.
FrameworkResult<nlohmann::json> parse_release_json(std::span<const std::uint8_t> body);

// The manifest's fields: `version` (a semantic version), optional `notes`
// and `pub_date` texts, and either `platforms` (an object of platforms with
// a `url` and a `signature` each) or a top-level `url` and `signature`.
FrameworkResult<ReleaseManifest> read_release_manifest(const nlohmann::json& manifest);

}  // namespace vemtra::framework::updater::detail
