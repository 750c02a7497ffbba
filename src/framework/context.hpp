// What the framework takes from the application's configuration when the
// application is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/semver.hpp"

namespace vemtra::framework {

// Straight RGBA pixels, four bytes each, rows top to bottom.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct FrameworkContext {
  // The reverse-domain application identifier: it names the per-user folders
  // and keys the single instance.
  std::string identifier;
  // Every window gets it; an icon without pixels leaves the system's default.
  WindowIcon default_window_icon;
  // The configuration's plugin settings, keyed by plugin name; plugins read
  // their own when the application is built.
  nlohmann::json plugin_settings = nlohmann::json::object();
  // The application's version: the running version of update checks.
  SemanticVersion version = {};
};

}  // namespace vemtra::framework
