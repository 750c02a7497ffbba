// The compiled-in configuration record: product identity, packaging data and
// the update plugin's settings. It declares no window, policy or capability.
#include "config/application_config.hpp"

#include <fmt/format.h>

#include "support/url/url.hpp"

namespace vemtra::config {
namespace {

constexpr std::string_view frontend_dir = "../web-dist";
constexpr std::string_view bundle_icons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};
constexpr std::string_view updater_install_mode = "passive";

constexpr std::string_view bad_dev_server_url = "The development server address \"{}\" is not a URL: {}";

// Exactly the three keys the update plugin reads. No release endpoint is
// compiled in, so every update check is skipped.
nlohmann::json updater_settings() {
  return nlohmann::json{
      {"endpoints", nlohmann::json::array()},
      {"pubkey", updater_pubkey},
      {"windows", {{"installMode", updater_install_mode}}},
  };
}

// The record keeps the URL's serialisation; a text that does not parse as an
// absolute URL is a broken build.
IoResult<std::string> check_dev_server_url(std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return io_error(IoErrorKind::InvalidData, std::string(parsed.error().text()));
  return url::serialize_url(*parsed);
}

}  // namespace

const nlohmann::json* ApplicationConfig::plugin_config(std::string_view plugin) const {
  const auto found = plugin_settings.find(plugin);
  return found == plugin_settings.end() ? nullptr : &*found;
}

IoResult<ApplicationConfig> make_application_config(const BuildIdentity& build) {
  auto dev_server_url = check_dev_server_url(build.dev_server_url);
  if (!dev_server_url) {
    return io_error(IoErrorKind::InvalidData, fmt::format(fmt::runtime(bad_dev_server_url),
                                                          build.dev_server_url, dev_server_url.error().text()));
  }
  ApplicationConfig config;
  config.product_name = build.product_name;
  config.version = build.version;
  config.identifier = build.identifier;
  config.dev_server_url = std::move(*dev_server_url);
  config.frontend_dir = std::filesystem::path(frontend_dir);
  for (const auto icon : bundle_icons) {
    config.bundle.icons.emplace_back(icon);
  }
  config.bundle.webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
  config.plugin_settings = nlohmann::json{{"updater", updater_settings()}};
  return config;
}

}  // namespace vemtra::config
