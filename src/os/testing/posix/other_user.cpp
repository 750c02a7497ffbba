// POSIX: lchown, and fork with setuid for the probe.
#include "os/testing/other_user.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/system_error.hpp"

namespace vemtra::os::testing {

namespace {

IoResult<void> set_owners(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

IoResult<void> set_owner(const std::filesystem::path& path, std::uint32_t uid) {
  // A group id of -1 tells lchown to leave the entry's group as it is.
  return set_owners(path, static_cast<uid_t>(uid), static_cast<gid_t>(-1));
}

IoResult<void> give_to_foreign_user(const std::filesystem::path& path) {
  return set_owners(path, kForeignUser, kForeignUser);
}

IoResult<bool> run_as_ordinary_user(const std::function<bool()>& probe) {
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(last_error());
  if (child == 0) {
    // The groups are dropped and the gid set before setuid, because the child loses the rights to
    // change groups once it gives up root. Any failure exits with 2, which the parent reports as
    // an error.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUser) != 0 || ::setuid(kOrdinaryUser) != 0) ::_exit(2);
    ::_exit(probe() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  // A signal, or an exit code above 1, means there is no probe answer.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return io_error(IoErrorKind::Other, "The unprivileged probe process failed.");
  }
  return WEXITSTATUS(status) == 1;
}

}  // namespace vemtra::os::testing
