// Builds the application context in the order its parts depend on: the
// configuration, the asset table, the package information, the permission
// manifests and the command access authority.
#include "config/application_context.hpp"

namespace vemtra::config {

IoResult<ApplicationContext> generate_context_for(const BuildIdentity& build, EmbeddedAssetTable assets) {
  auto configuration = make_application_config(build);
  if (!configuration) {
    return std::unexpected(std::move(configuration.error()));
  }
  auto owned_assets = std::make_unique<const EmbeddedAssets>(assets);
  auto package_info = make_package_info(configuration->product_name, configuration->version);
  if (!package_info) {
    return std::unexpected(std::move(package_info.error()));
  }
  // No capability exists, so nothing is granted.
  CommandAccess command_access(built_in_permission_manifests(), ResolvedGrants{});
  return ApplicationContext{
      .configuration = std::move(*configuration),
      .package_info = std::move(*package_info),
      .app_icon = std::nullopt,
      .default_window_icon = default_window_icon(),
      .command_access = std::move(command_access),
      .assets = std::move(owned_assets),
      .global_api_scripts = std::nullopt,
  };
}

IoResult<ApplicationContext> generate_context(EmbeddedAssetTable assets) {
  return generate_context_for(compiled_build_identity, assets);
}

IoResult<ApplicationContext> context_entry(EmbeddedAssetTable assets) {
  return generate_context(assets);
}

}  // namespace vemtra::config
