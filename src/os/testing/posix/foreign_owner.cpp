// POSIX: lchown, which needs root's rights.
#include "os/testing/foreign_owner.hpp"

#include <unistd.h>

#include "os/system_error.hpp"

namespace vemtra::os::testing {

IoResult<void> give_to_foreign_user(const std::filesystem::path& path) {
  if (::lchown(path.c_str(), kForeignUser, kForeignUser) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace vemtra::os::testing
