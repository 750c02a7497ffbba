// The plugin object, which keeps the settings it read at registration, and
// the updater builder over it.
#include "framework/updater/updater_plugin.hpp"

#include "framework/updater/updater_settings.hpp"

namespace vemtra::framework::updater {
namespace {

// Returned by build when the plugin is missing or was never initialized.
constexpr std::string_view kNotRegistered = "The updater plugin is not registered with the application.";

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterPluginOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return kPluginName; }

  // Reads only this plugin's section of plugin_settings; a non-object root or a missing key passes
  // a JSON null to read_settings, which decides whether that is valid. A failure here fails the
  // plugin's initialization.
  FrameworkResult<void> initialize(const ApplicationHandle& app) override {
    const auto& all = app.context().plugin_settings;
    const auto own = all.is_object() ? all.find(kPluginName) : all.end();
    auto read = detail::read_settings(own == all.end() ? nlohmann::json() : *own);
    if (!read) return std::unexpected(read.error());
    read_ = std::move(*read);
    return {};
  }

  const UpdaterPluginOptions& options() const { return options_; }
  const std::optional<detail::ReadSettings>& read() const { return read_; }

 private:
  UpdaterPluginOptions options_;
  std::optional<detail::ReadSettings> read_;
};

const UpdaterPlugin* find_updater_plugin(const ApplicationHandle& app) {
  // The result is null when no plugin has this name, or when the plugin with this name is not an
  // UpdaterPlugin.
  return dynamic_cast<const UpdaterPlugin*>(app.find_plugin(kPluginName));
}

}  // namespace

std::unique_ptr<Plugin> updater_plugin(UpdaterPluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

UpdaterBuilder::UpdaterBuilder(const ApplicationHandle& app)
    : app_(app), hook_([app] { app.cleanup_before_exit(); }) {}

UpdaterBuilder& UpdaterBuilder::on_before_exit(BeforeExitHook hook) {
  hook_ = std::move(hook);
  return *this;
}

UpdaterBuilder& UpdaterBuilder::relaunch_after_install(bool relaunch) {
  relaunch_ = relaunch;
  return *this;
}

FrameworkResult<Updater> UpdaterBuilder::build() const {
  const auto* plugin = find_updater_plugin(app_);
  // read() is empty until initialize succeeds, so a registered plugin that has not been
  // initialized counts as unregistered.
  if (plugin == nullptr || !plugin->read()) return framework_error(std::string(kNotRegistered));
  if (plugin->read()->endpoints.empty()) return framework_error(std::string(kNoEndpoints));
  // The settings are a snapshot: later calls on this builder do not change an Updater already
  // built, and the pointer is shared with every AvailableUpdate that Updater returns.
  auto settings = std::make_shared<detail::UpdaterSettings>();
  settings->settings = *plugin->read();
  settings->current_version = app_.context().version;
  settings->test_ca_file = plugin->options().test_ca_file;
  settings->before_exit = hook_;
  settings->relaunch_after_install = relaunch_;
  return Updater(app_, std::move(settings));
}

UpdaterBuilder updater_builder(const ApplicationHandle& app) { return UpdaterBuilder(app); }

}  // namespace vemtra::framework::updater
