// The program's whole configuration: one record, fixed when the program is
// built and constructed once, as the first part of the application context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/io_error.hpp"

namespace vemtra::config {

// How the installer provides the WebView2 runtime. Only `FixedRuntime`
// makes the program point the WebView2 loader at a folder of the installation.
enum class WebviewInstallMode {
  DownloadBootstrapper,  // download the bootstrapper and run it silently
  EmbedBootstrapper,
  OfflineInstaller,
  FixedRuntime,
  Skip,
};

struct BundleSettings {
  // The installer's and the executable's icons, relative to the config folder.
  std::vector<std::filesystem::path> icons;
  WebviewInstallMode webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
};

// A window the framework would create when the application starts.
struct WindowDescription {
  std::string label;
  std::string title;
  std::string url;
};

struct ContentSecurityPolicy {
  std::optional<std::string> policy;
  std::optional<std::string> development_policy;
};

// A named set of permissions granted to the pages of some windows.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct TrayIconDescription {
  std::filesystem::path icon_path;
  std::string tooltip;
};

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct ApplicationConfig {
  std::string product_name;
  // A Semantic Versioning version; the parsed form is in the package info.
  std::string version;
  // Reverse-domain identifier: names the per-user folders and keys the
  // single instance.
  std::string identifier;
  // The development server's address, parsed as a URL when the record is made.
  std::string dev_server_url;
  std::filesystem::path frontend_dir;
  BundleSettings bundle;
  // Keyed by plugin name.
  nlohmann::json plugin_settings;
  std::vector<WindowDescription> declared_windows;
  ContentSecurityPolicy content_security_policy;
  std::vector<Capability> capabilities;
  bool global_script_api = false;
  std::optional<TrayIconDescription> tray_icon;
  AssetProtocol asset_protocol;

  // The settings of one plugin, or null when the configuration has none.
  const nlohmann::json* plugin_config(std::string_view plugin) const;
};

// The texts that a build gives the configuration. Only `dev_server_url`
// needs parsing when the record is made.
struct BuildIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view dev_server_url;
};

inline constexpr BuildIdentity compiled_build_identity{
    .product_name = "Vemtra QA 20260928",
    .version = "0.1.6",
    // Names the data folders of every installation: never change it.
    .identifier = "io.corbelwick.vemtra.qa",
    .dev_server_url = "http://127.0.0.1:3000/",
};

// The minisign public key that releases are verified with: the Base64 of the
// key file. Its secret key is kept by the release process, not in the program.
inline constexpr std::string_view updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IERDRTgyQ0IwREQ5NzJFQjcKUldTM0xwZmRzQ3pvM0ZoRzY0K0J0S0xGUEdDcnpzTGxHRzBhdkFpYUY2U2tNRXY2amFOZUV5SDMK";

// Builds the record for a build identity; fails when `dev_server_url` is not a URL.
IoResult<ApplicationConfig> make_application_config(const BuildIdentity& build = compiled_build_identity);

}  // namespace vemtra::config
