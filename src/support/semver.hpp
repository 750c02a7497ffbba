// Semantic Versioning 2.0.0 versions: the strict parser, the canonical text and
// the version order used to decide whether a release is newer than the running
// version (SemVer precedence, then build metadata as the last tie-break).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/io_error.hpp"

namespace vemtra {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-" and after "+"; empty when absent.
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // The version order: major, minor, patch, then pre-release by SemVer
  // precedence, then build metadata (absent ranks below any). Two versions
  // are equal in this order only when their texts are identical.
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) = default;
};

// Accepts exactly "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numbers without leading
// zeros that fit 64 bits, non-empty identifiers of [0-9A-Za-z-], and no
// leading zeros in numeric pre-release identifiers. Nothing is trimmed.
IoResult<SemanticVersion> parse_semantic_version(std::string_view text);

// "MAJOR.MINOR.PATCH", then "-" and the pre-release, then "+" and the build
// metadata, each when present.
std::string semantic_version_text(const SemanticVersion& version);

// True when `candidate` is strictly greater than `running` in the version order.
bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& running);

}  // namespace vemtra
