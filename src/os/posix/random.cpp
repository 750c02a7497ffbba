// POSIX (Linux): getrandom(2).
#include "os/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "os/system_error.hpp"

namespace vemtra::os {

// Loops because getrandom may return fewer bytes than asked or be interrupted. An empty span
// returns at once without a call.
IoResult<void> fill_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace vemtra::os
