// An application with the update plugin registered as the shell registers
// it, whose local data folder and temporary folder are a test's own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../framework/test_application.hpp"
#include "framework/application.hpp"
#include "framework/updater/updater_plugin.hpp"
#include "os/fs.hpp"
#include "fixtures/release_server/release_server.hpp"
#include "fixtures/scoped_env/scoped_env.hpp"
#include "testing/installer_record.hpp"
#include "testing/temp_folder.hpp"

namespace vemtra::testing {

class UpdateTestApp {
 public:
  // `configure` changes the test context before the build; the update
  // plugin is then left out, since it refuses settings it cannot use.
  explicit UpdateTestApp(std::vector<std::string> endpoints = {},
                         framework::Builder builder = framework::Builder(),
                         const std::function<void(framework::FrameworkContext&)>& configure = {})
      : state_("XDG_STATE_HOME", (temp_ / "state").string()),
        tmp_("TMP", (temp_ / "tmp").string()),
        tmpdir_("TMPDIR", (temp_ / "tmp").string()),
        record_("FAKE_INSTALLER_RECORD", (temp_ / "installer-record.txt").string()) {
    (void)os::create_directory_tree(temp_ / "tmp");
    auto context = ReleaseServer::get().context(std::move(endpoints));
    if (configure) {
      configure(context);
    } else {
      builder.plugin(framework::updater::updater_plugin(ReleaseServer::get().plugin_options()));
    }
    auto built = builder.build(std::move(context));
    if (!built) ADD_FAILURE() << built.error().text();
    if (built) app_.emplace(std::move(*built));
  }
  ~UpdateTestApp() {
    // Under Wine the local folder is the prefix's own; the identifier is this test's.
    if (app_) {
      if (auto local = handle().path().app_local_data_dir()) (void)os::remove_tree(*local);
    }
  }
  UpdateTestApp(const UpdateTestApp&) = delete;
  UpdateTestApp& operator=(const UpdateTestApp&) = delete;

  framework::ApplicationHandle handle() const { return app_->handle(); }
  framework::Application& application() { return *app_; }
  std::filesystem::path updates() const { return *handle().path().app_local_data_dir() / "updates"; }
  std::filesystem::path temp_dir() const { return temp_ / "tmp"; }
  std::filesystem::path record() const { return temp_ / "installer-record.txt"; }

  // What the fake installer wrote, once it has; none after half a minute.
  std::optional<std::string> wait_for_record() const {
    return wait_for_installer_record(record(), std::chrono::seconds(30));
  }

 private:
  TempFolder temp_;
  ScopedEnvironmentVariable state_;
  ScopedEnvironmentVariable tmp_;
  ScopedEnvironmentVariable tmpdir_;
  ScopedEnvironmentVariable record_;
  std::optional<framework::Application> app_;
};

inline std::vector<std::filesystem::path> entries_of(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found.push_back(entry.path());
  return found;
}

}  // namespace vemtra::testing
