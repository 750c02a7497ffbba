/*
 * Trims Unicode white space from both ends, then parses the rest as a semantic version.
 */
#include "updater/pending_version.hpp"

#include "support/text.hpp"

namespace vemtra::updater {

IoResult<SemanticVersion> parse_pending_version(std::string_view text) {
  return parse_semantic_version(trim_white_space(text));
}

}  // namespace vemtra::updater
