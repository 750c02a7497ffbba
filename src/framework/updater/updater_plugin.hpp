// The framework's update plugin: it reads its settings when the application
// is built, and gives the application an updater that checks the configured
// release endpoints, downloads an installer, verifies it with minisign and
// installs it on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/task.hpp"
#include "support/semver.hpp"

namespace vemtra::framework::updater {

inline constexpr std::string_view kPluginName = "updater";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kReleaseNotFound = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kPlatformsNotFound =
    "None of the fallback platforms `{}` were found in the response `platforms` object";
inline constexpr std::string_view kDownloadFailed = "Download request failed with status: {}";

// Only tests set anything here.
struct UpdaterPluginOptions {
  // Certificate authorities trusted beside the system's (see
  // os::HttpsRequest). Empty in the program.
  std::filesystem::path test_ca_file;
};

// The plugin as its default builder makes it. When the application is built
// it reads its settings from the context's plugin settings under "updater":
// an object with `endpoints` (https addresses), `pubkey` (Base64 of a
// minisign public key file) and `windows.installMode` ("passive", "basicUi"
// or "quiet"). Settings that do not read, or an endpoint that is not an
// https address, fail the build. The context's version is the running one.
std::unique_ptr<Plugin> updater_plugin(UpdaterPluginOptions options = {});

// Runs right before an installer is started; may run more than once.
using BeforeExitHook = std::function<void()>;

namespace detail {
struct UpdaterSettings;
}

// An update the check found: the release's record and what the download and
// the install need.
class AvailableUpdate {
 public:
  // The release's version in canonical text, and the running version's.
  const std::string& version() const { return version_; }
  const std::string& current_version() const { return current_version_; }
  const std::optional<std::string>& notes() const { return notes_; }
  const std::optional<std::string>& pub_date() const { return pub_date_; }
  const std::string& download_url() const { return download_url_; }
  // The release's signature exactly as the manifest gave it.
  const std::string& signature() const { return signature_; }

  using ChunkCallback = std::function<void(std::size_t chunk_size, std::optional<std::uint64_t> total)>;
  using FinishCallback = std::function<void()>;

  // Fetches the installer and verifies it against the configured public
  // key; the bytes only when they verify.
  Task<FrameworkResult<std::vector<std::uint8_t>>> download(ChunkCallback on_chunk, FinishCallback on_finish) const;

  // Writes the installer to a temporary file, runs the before-exit hook,
  // starts the installer and ends the process with exit code 0. Returns only
  // with an error: before the hook when the file could not be written,
  // after it when the installer could not be started.
  FrameworkResult<void> install(std::span<const std::uint8_t> bytes) const;

 private:
  friend class Updater;
  AvailableUpdate() = default;

  std::string version_;
  std::string current_version_;
  std::optional<std::string> notes_;
  std::optional<std::string> pub_date_;
  std::string download_url_;
  std::string signature_;
  std::shared_ptr<const detail::UpdaterSettings> settings_;
  std::optional<ApplicationHandle> app_;
};

class Updater {
 public:
  // Asks the endpoints in order; none when there is no newer release.
  Task<FrameworkResult<std::optional<AvailableUpdate>>> check() const;

 private:
  friend class UpdaterBuilder;
  Updater(ApplicationHandle app, std::shared_ptr<const detail::UpdaterSettings> settings)
      : app_(std::move(app)), settings_(std::move(settings)) {}

  ApplicationHandle app_;
  std::shared_ptr<const detail::UpdaterSettings> settings_;
};

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(const ApplicationHandle& app);

  // Replaces the default hook, which runs the pre-exit clean-up.
  UpdaterBuilder& on_before_exit(BeforeExitHook hook);
  // On by default: the installer is asked to start the program again,
  // with this process's arguments.
  UpdaterBuilder& relaunch_after_install(bool relaunch);

  // Fails when the plugin is not registered or no endpoint is configured.
  FrameworkResult<Updater> build() const;

 private:
  ApplicationHandle app_;
  BeforeExitHook hook_;
  bool relaunch_ = true;
};

// The builder for the application's updater (takes the registered settings).
UpdaterBuilder updater_builder(const ApplicationHandle& app);

}  // namespace vemtra::framework::updater
