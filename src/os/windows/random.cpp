// Windows: the system-preferred generator of BCryptGenRandom.
#include "os/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include "os/system_error.hpp"

namespace vemtra::os {

IoResult<void> fill_random(std::span<std::byte> out) {
  // A null algorithm handle together with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's
  // default generator.
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                          static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Any nonzero status becomes a generic error; the status itself is not kept.
  if (status != 0) {
    return io_error(IoErrorKind::Other, "The system random source failed");
  }
  return {};
}

}  // namespace vemtra::os
