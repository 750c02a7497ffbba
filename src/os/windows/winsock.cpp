// Windows: the process-wide Winsock start.
#include "os/windows/winsock.hpp"

#include <winsock2.h>

#include <mutex>
#include <optional>

#include "os/system_error.hpp"

namespace vemtra::os {

IoResult<void> ensure_winsock() {
  static std::once_flag once;
  static int startup_code = 0;
  // std::call_once runs WSAStartup once, and callers that arrive during the first call block until
  // it ends. Its code is kept, so a failed start is never retried and each later call reports the
  // same error.
  std::call_once(once, [] {
    WSADATA data;
    startup_code = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (startup_code != 0) return std::unexpected(error_from_code(startup_code));
  return {};
}

IoError last_socket_error() { return error_from_code(WSAGetLastError()); }

}  // namespace vemtra::os
