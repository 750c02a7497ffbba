/*
 * Gives each IoErrorKind its name and builds IoError values. Errors the program describes itself
 * carry an OS code of 0, while from_os keeps the system's code and appends it to the system's
 * message.
 */
#include "support/io_error.hpp"

#include <utility>

namespace vemtra {

std::string_view to_string(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::Other: return "Other";
  }
  // This is reached only for a value outside the listed kinds.
  return "Other";
}

IoError::IoError(IoErrorKind kind, std::string message)
    : IoError(kind, 0, std::move(message)) {}

IoError::IoError(IoErrorKind kind, long os_code, std::string text)
    : kind_(kind), os_code_(os_code), text_(std::move(text)) {}

// For example, the code 2 with the message "File missing" gives "File missing (os error 2)".
IoError IoError::from_os(IoErrorKind kind, long code, std::string_view system_message) {
  std::string text(system_message);
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return IoError(kind, code, std::move(text));
}

}  // namespace vemtra
