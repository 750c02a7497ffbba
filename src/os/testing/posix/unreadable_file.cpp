// POSIX: permission bits, and for root a forked child that gives up root's
// rights.
#include "os/testing/unreadable_file.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/system_error.hpp"

namespace vemtra::os::testing {
namespace {

constexpr uid_t kNobody = 65534;

IoResult<bool> run_as_nobody(const std::function<bool()>& probe) {
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(last_error());
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(probe() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return io_error(IoErrorKind::Other, "The unprivileged probe process failed.");
  }
  return WEXITSTATUS(status) == 1;
}

IoResult<bool> run_with_mode(const std::filesystem::path& path, mode_t mode, const std::function<bool()>& probe) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
  auto result = ::geteuid() == 0 ? run_as_nobody(probe) : IoResult<bool>(probe());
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
