// POSIX: mkfifo, readable by its owner only.
#include "os/testing/fifo.hpp"

#include <sys/stat.h>

#include "os/system_error.hpp"

namespace vemtra::os::testing {

IoResult<void> make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace vemtra::os::testing
