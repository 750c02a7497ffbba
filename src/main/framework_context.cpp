// The application context, as the framework sees it.
#include "main/framework_context.hpp"

namespace vemtra {

// The icon's pixels go into a newly built vector, so the framework context holds pixel storage of
// its own rather than depending on the application context's icon.
framework::FrameworkContext framework_context(const config::ApplicationContext& context) {
  const config::RgbaImage& icon = context.default_window_icon;
  return framework::FrameworkContext{
      .identifier = context.configuration.identifier,
      .default_window_icon = {.width = icon.width, .height = icon.height,
                              .rgba = std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end())},
      .plugin_settings = context.configuration.plugin_settings,
      .version = context.package_info.version,
  };
}

}  // namespace vemtra
