// What the kept-update tests share: a keep made through the program's own
// writer, the resume with its standard-error output, and the installer
// copies it leaves in the temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/testing/standard_error_capture.hpp"
#include "update_test_app.hpp"
#include "updater/kept_update.hpp"
#include "updater/update_manager.hpp"

namespace vemtra::updater::testing {

using vemtra::testing::ReleaseServer;
using vemtra::testing::UpdateTestApp;

inline const ReleaseServer& server() { return ReleaseServer::get(); }

// The installer copies' folders (the system may keep files of its own there).
inline std::vector<std::filesystem::path> copies_in(const std::filesystem::path& temp) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : vemtra::testing::entries_of(temp)) {
    if (entry.filename().string().starts_with("vemtra-update-")) copies.push_back(entry);
  }
  return copies;
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

inline void keep(const UpdateTestApp& app, std::string_view version, std::string_view signature,
                 const std::vector<std::uint8_t>& installer) {
  keep_update_for_next_launch(app.handle(), version, signature, installer);
}

// A good keep of a newer version, signed with the configured key.
inline void keep_newer(const UpdateTestApp& app) {
  keep(app, "0.1.7", server().signature("prehashed"), server().installer());
}

// The file where the test wants it, `size` bytes long, taking no room on disk.
inline void write_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
  std::filesystem::remove(path);
  vemtra::testing::write_file(path, "");
  std::filesystem::resize_file(path, size);
}

// Where the resume's standard-error output is caught: the test's own folder,
// since a case may make the temporary folder unusable.
inline std::filesystem::path stderr_file(const UpdateTestApp& app) {
  return app.record().parent_path() / "stderr.txt";
}

// resume_kept_update with its standard-error output.
inline std::pair<bool, std::string> resume(const UpdateTestApp& app) {
  os::testing::StandardErrorCapture capture(stderr_file(app));
  const bool started = resume_kept_update(app.handle());
  return {started, capture.text()};
}

}  // namespace vemtra::updater::testing
