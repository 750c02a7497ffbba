// POSIX: permission bits, and for root a forked child that gives up root's
// rights.
#include "os/testing/unreadable_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "os/system_error.hpp"
#include "os/testing/other_user.hpp"

namespace vemtra::os::testing {
namespace {

IoResult<bool> run_with_mode(const std::filesystem::path& path, mode_t mode, const std::function<bool()>& probe) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
  auto result = ::geteuid() == 0 ? run_as_ordinary_user(probe) : IoResult<bool>(probe());
  ::chmod(path.c_str(), st.st_mode & 07777);
  return result;
}

}  // namespace

IoResult<bool> run_while_unreadable(const std::filesystem::path& path, const std::function<bool()>& probe) {
  return run_with_mode(path, 0, probe);
}

IoResult<bool> run_while_unlistable(const std::filesystem::path& folder, const std::function<bool()>& probe) {
  // Search only, for the owner and for the unprivileged child alike.
  return run_with_mode(folder, S_IXUSR | S_IXOTH, probe);
}

}  // namespace vemtra::os::testing
