// Turns the operating system's own error codes into IoError values whose
// text is the system's message followed by " (os error N)".
#pragma once

#include "support/io_error.hpp"

namespace vemtra::os {

// The calling thread's last error (GetLastError / errno).
IoError last_error();

// A given OS error code (a Win32 or Winsock error, or an errno value).
IoError error_from_code(long code);

// The kind that callers branch on for an OS error code.
IoErrorKind kind_of_code(long code);

}  // namespace vemtra::os
