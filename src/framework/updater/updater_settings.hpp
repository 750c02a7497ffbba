// The update plugin's settings as read from the configuration, and what a
// built updater carries on to its update records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/error.hpp"
#include "framework/updater/updater_plugin.hpp"
#include "support/semver.hpp"

namespace vemtra::framework::updater::detail {

struct ReadSettings {
  // Serialised https addresses, in the configured order.
  std::vector<std::string> endpoints;
  std::string pubkey;
  // The switches of the configured install mode ("/P" for "passive").
  std::vector<std::string> install_mode_switches;
  std::vector<std::string> installer_arguments;
};

// Refuses settings that are not an object, endpoints that are not https
// addresses, a missing public key and an unknown install mode.
FrameworkResult<ReadSettings> read_settings(const nlohmann::json& settings);

struct UpdaterSettings {
  ReadSettings settings;
  SemanticVersion current_version;
  std::filesystem::path test_ca_file;
  BeforeExitHook before_exit;
  bool relaunch_after_install = true;
};

// What the platform's releases are published as: the {{target}}, {{arch}}
// and {{bundle_type}} of an endpoint, and the manifest's platform keys.
struct ReleasePlatform {
  std::string_view target;
  std::string_view arch;
  std::string_view bundle_type;
};
ReleasePlatform release_platform();

// "name/version" of this plugin, sent with every request.
inline constexpr std::string_view kUserAgent = "vemtra-updater-plugin/1.0.0";

}  // namespace vemtra::framework::updater::detail
