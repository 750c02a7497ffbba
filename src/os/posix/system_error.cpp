// POSIX: errno values and strerror texts.
#include "os/system_error.hpp"

#include <cerrno>
#include <cstring>

namespace vemtra::os {

IoErrorKind kind_of_code(long code) {
  switch (code) {
    // A file where a folder of the path should be: Windows reports that as
    // ERROR_PATH_NOT_FOUND, so it is NotFound here too.
    case ENOENT:
    case ENOTDIR: return IoErrorKind::NotFound;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case ETIMEDOUT:
    case EAGAIN: return IoErrorKind::TimedOut;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    default: return IoErrorKind::Other;
  }
}

IoError error_from_code(long code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may not be in the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return IoError::from_os(kind_of_code(code), code, text);
}

IoError last_error() { return error_from_code(errno); }

}  // namespace vemtra::os
