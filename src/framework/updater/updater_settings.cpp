// Reading the update plugin's settings when the application is built.
#include "framework/updater/updater_settings.hpp"

#include <fmt/format.h>

#include "support/url/url.hpp"

namespace vemtra::framework::updater::detail {
namespace {

constexpr std::string_view kNoSettings = "The updater plugin has no settings in the configuration.";
constexpr std::string_view kNotAnObject = "The updater settings must be a JSON object.";
constexpr std::string_view kBadEndpoints = "The updater setting `endpoints` must be a list of addresses.";
constexpr std::string_view kBadEndpoint = "The configured updater endpoint `{}` is not a valid URL: {}";
constexpr std::string_view kNoPubkey = "The updater setting `pubkey` must be the text of a public key.";
constexpr std::string_view kBadWindows = "The updater setting `windows` must be a JSON object.";
constexpr std::string_view kBadInstallMode =
    "The updater setting `windows.installMode` must be \"passive\", \"basicUi\" or \"quiet\".";
constexpr std::string_view kBadInstallerArgs = "The updater setting `windows.installerArgs` must be a list of texts.";

// Missing or null `endpoints` give an empty list rather than an error. Each item must be a string
// that parses as a URL with the scheme "https", and the first item that does not fails the whole
// read. What is kept is the serialised URL, which may not match the configured text character for
// character.
FrameworkResult<std::vector<std::string>> read_endpoints(const nlohmann::json& settings) {
  std::vector<std::string> endpoints;
  const auto found = settings.find("endpoints");
  if (found == settings.end() || found->is_null()) return endpoints;
  if (!found->is_array()) return framework_error(std::string(kBadEndpoints));
  for (const auto& item : *found) {
    if (!item.is_string()) return framework_error(std::string(kBadEndpoints));
    const auto& text = item.get_ref<const std::string&>();
    auto parsed = url::parse_url(text);
    // fmt::runtime lets the string_view pattern through without a compile-time check. The message
    // carries the configured text and the parser's reason.
    if (!parsed) return framework_error(fmt::format(fmt::runtime(kBadEndpoint), text, parsed.error().text()));
    // The scheme is compared exactly, so any scheme other than "https" ends here with the
    // insecure-endpoint message.
    if (parsed->scheme != "https") return framework_error(std::string(kInsecureEndpoint));
    endpoints.push_back(url::serialize_url(*parsed));
  }
  return endpoints;
}

// Maps a mode to the installer switches passed for it. For example "passive" gives {"/P"}, "quiet"
// gives {"/S"} and "basicUi" gives no switch. Matching is exact, so "Passive" fails.
FrameworkResult<std::vector<std::string>> install_mode_switches(std::string_view mode) {
  if (mode == "passive") return std::vector<std::string>{"/P"};
  if (mode == "quiet") return std::vector<std::string>{"/S"};
  if (mode == "basicUi") return std::vector<std::string>{};
  return framework_error(std::string(kBadInstallMode));
}

FrameworkResult<void> read_windows(const nlohmann::json& settings, ReadSettings& out) {
  // The default is set first, so settings without `windows`, or without `installMode`, still
  // install passively.
  out.install_mode_switches = {"/P"};
  const auto windows = settings.find("windows");
  if (windows == settings.end() || windows->is_null()) return {};
  if (!windows->is_object()) return framework_error(std::string(kBadWindows));
  // Only a missing key keeps the default: an `installMode` that is null or not a string fails.
  if (const auto mode = windows->find("installMode"); mode != windows->end()) {
    if (!mode->is_string()) return framework_error(std::string(kBadInstallMode));
    auto switches = install_mode_switches(mode->get_ref<const std::string&>());
    if (!switches) return std::unexpected(switches.error());
    out.install_mode_switches = std::move(*switches);
  }
  // Each text is appended in the configured order. As with `installMode`, a null list is refused
  // rather than skipped.
  if (const auto args = windows->find("installerArgs"); args != windows->end()) {
    if (!args->is_array()) return framework_error(std::string(kBadInstallerArgs));
    for (const auto& arg : *args) {
      if (!arg.is_string()) return framework_error(std::string(kBadInstallerArgs));
      out.installer_arguments.push_back(arg.get<std::string>());
    }
  }
  return {};
}

}  // namespace

// Null settings and non-object settings get separate messages. Endpoints are read before the key,
// so a bad endpoint is reported even when `pubkey` is also missing. The key's text is not decoded
// here: any string passes, the empty one included.
FrameworkResult<ReadSettings> read_settings(const nlohmann::json& settings) {
  if (settings.is_null()) return framework_error(std::string(kNoSettings));
  if (!settings.is_object()) return framework_error(std::string(kNotAnObject));
  ReadSettings out;
  auto endpoints = read_endpoints(settings);
  if (!endpoints) return std::unexpected(endpoints.error());
  out.endpoints = std::move(*endpoints);
  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return framework_error(std::string(kNoPubkey));
  out.pubkey = pubkey->get<std::string>();
  // read_windows writes the switches and arguments straight into `out`.
  if (auto windows = read_windows(settings, out); !windows) return std::unexpected(windows.error());
  return out;
}

}  // namespace vemtra::framework::updater::detail
