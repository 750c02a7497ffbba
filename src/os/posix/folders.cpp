// POSIX: the XDG base folders, falling back to the home folder.
#include "os/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "os/posix/home_folder.hpp"
#include "os/system_error.hpp"

namespace vemtra::os {

// An absolute HOME wins; otherwise the password database entry of the effective user, whose
// strings must fit in 16384 bytes, or getpwuid_r fails and NotFound follows.
IoResult<std::filesystem::path> posix::home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return io_error(IoErrorKind::NotFound, "The home folder of this user is unknown.");
}

namespace {

// The XDG rules ignore a variable that is unset, empty or not absolute.
IoResult<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto home = posix::home_folder();
  if (!home) return home;
  // Example: XDG_DATA_HOME unset and HOME=/home/u give /home/u/.local/share; a failing home lookup
  // passes its error on.
  return *home / fallback;
}

}  // namespace

// Roaming data goes under XDG_DATA_HOME, local data under XDG_STATE_HOME.
IoResult<std::filesystem::path> roaming_app_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

IoResult<std::filesystem::path> local_app_data_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

IoResult<std::filesystem::path> temp_folder() {
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  // No fallback through the home folder: a relative or missing TMPDIR gives /tmp.
  return std::filesystem::path("/tmp");
}

IoResult<std::filesystem::path> executable_path() {
  std::error_code error;
  // The kernel's link to the running program; its error code is turned into this program's error.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error_from_code(error.value()));
  return path;
}

}  // namespace vemtra::os
