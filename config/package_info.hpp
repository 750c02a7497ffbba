// What the application says about itself: its name, its running version in
// parsed form, and the package's fixed descriptive texts.
#pragma once

#include <string>
#include <string_view>

#include "support/io_error.hpp"
#include "support/semver.hpp"

namespace vemtra::config {

struct PackageInfo {
  std::string name;
  // The running version of every update comparison.
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Fails when `version` is not a Semantic Versioning version.
IoResult<PackageInfo> make_package_info(std::string_view product_name, std::string_view version);

}  // namespace vemtra::config
