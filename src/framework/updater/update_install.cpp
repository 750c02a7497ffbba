// The install of an update: the installer as a temporary file, the
// before-exit hook, then the installer started the way the desktop opens a
// program, and the end of this process.
#include "framework/updater/updater_plugin.hpp"
#include "framework/updater/updater_settings.hpp"
#include "os/command_line.hpp"
#include "os/file.hpp"
#include "os/folders.hpp"
#include "os/fs.hpp"
#include "os/shell_open.hpp"
#include "support/uuid.hpp"

namespace vemtra::framework::updater {
namespace {

// Each install gets a fresh folder named with this prefix and a random UUID, so repeated installs
// never write over each other's file.
constexpr std::string_view kFolderPrefix = "vemtra-installer-";
constexpr std::string_view kInstallerName = "update-installer.exe";

FrameworkResult<std::filesystem::path> write_installer(std::span<const std::uint8_t> bytes) {
  auto temp = os::temp_folder();
  if (!temp) return framework_error(temp.error().text());
  auto id = new_uuid_v4_text();
  if (!id) return framework_error(id.error().text());
  const auto folder = *temp / (std::string(kFolderPrefix) + *id);
  if (auto made = os::create_directory_tree(folder); !made) return framework_error(made.error().text());
  const auto installer = folder / std::string(kInstallerName);
  // The file is written with the Program mode so that it can be started as a program.
  auto written = os::write_whole_file(installer, std::as_bytes(bytes), os::FileMode::Program);
  if (!written) return framework_error(written.error().text());
  return installer;
}

// Order: install-mode switches, "/UPDATE", the configured installer arguments, then with relaunch
// "/R", "/ARGS" and this process's arguments without the program path. For example, an app started
// with "--tray" ends with "/R /ARGS --tray".
std::vector<std::string> installer_arguments(const detail::UpdaterSettings& settings) {
  std::vector<std::string> arguments = settings.settings.install_mode_switches;
  arguments.emplace_back("/UPDATE");
  arguments.insert(arguments.end(), settings.settings.installer_arguments.begin(),
                   settings.settings.installer_arguments.end());
  if (settings.relaunch_after_install) {
    arguments.emplace_back("/R");
    arguments.emplace_back("/ARGS");
    const auto own = os::command_line_arguments();
    // The empty check guards begin() + 1, which skips the program path.
    if (!own.empty()) arguments.insert(arguments.end(), own.begin() + 1, own.end());
  }
  return arguments;
}

}  // namespace

FrameworkResult<void> AvailableUpdate::install(std::span<const std::uint8_t> bytes) const {
  auto installer = write_installer(bytes);
  if (!installer) return std::unexpected(installer.error());
  // The hook runs only after the installer is on disk, and before it is started; if the start then
  // fails, the error is returned after the hook has already run.
  if (settings_->before_exit) settings_->before_exit();
  auto started = os::shell_open(*installer, installer_arguments(*settings_));
  if (!started) return framework_error(started.error().text());
  exit_process(0);
}

}  // namespace vemtra::framework::updater
