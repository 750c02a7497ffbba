// Everything the framework needs to know about the application that is fixed
// when the program is built, gathered once at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/application_config.hpp"
#include "config/command_access.hpp"
#include "config/default_window_icon.hpp"
#include "config/embedded_assets.hpp"
#include "config/package_info.hpp"
#include "support/io_error.hpp"

namespace vemtra::config {

struct ApplicationContext {
  ApplicationConfig configuration;
  PackageInfo package_info;
  // An application icon that only other platforms use: none.
  std::optional<RgbaImage> app_icon;
  RgbaImage default_window_icon;
  // Refuses every request from a page: the configuration grants nothing.
  CommandAccess command_access;
  std::unique_ptr<const EmbeddedAssets> assets;
  std::optional<std::string> global_api_scripts;
};

// Builds the context from the compiled-in configuration and takes the asset
// table. Fails when the development address is not a URL or the version is
// not a Semantic Versioning version: a broken build.
IoResult<ApplicationContext> generate_context(EmbeddedAssetTable assets);

// The same for another build identity (what a differently configured build
// would compile in).
IoResult<ApplicationContext> generate_context_for(const BuildIdentity& build, EmbeddedAssetTable assets);

// The context-creation thread's entry: forwards to generate_context.
IoResult<ApplicationContext> context_entry(EmbeddedAssetTable assets);

}  // namespace vemtra::config
