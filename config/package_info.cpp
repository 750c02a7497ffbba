// The package information of the application context.
#include "config/package_info.hpp"

#include <fmt/format.h>

namespace vemtra::config {
namespace {

constexpr std::string_view package_authors = "Corbelwick";
constexpr std::string_view package_description = "Vemtra offline-capable desktop shell";
constexpr std::string_view package_name = "vemtra-desktop";

// Used through fmt::runtime because it is a string_view rather than a compile-time format; it
// takes the version text first, then the parser's error text.
constexpr std::string_view bad_version = "The configured version \"{}\" is not a Semantic Versioning version: {}";

}  // namespace

// The version is parsed before anything is built, so a bad version returns only the error. Only
// the name is copied; the three descriptive fields view these static constants and stay valid for
// the whole run.
IoResult<PackageInfo> make_package_info(std::string_view product_name, std::string_view version) {
  auto parsed = parse_semantic_version(version);
  if (!parsed) {
    return io_error(IoErrorKind::InvalidData,
                    fmt::format(fmt::runtime(bad_version), version, parsed.error().text()));
  }
  return PackageInfo{
      .name = std::string(product_name),
      .version = std::move(*parsed),
      .authors = package_authors,
      .description = package_description,
      .package_name = package_name,
  };
}

}  // namespace vemtra::config
