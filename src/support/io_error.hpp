// The error value of every operation that touches the system: a kind that
// callers branch on plus a complete, user-readable sentence.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vemtra {

enum class IoErrorKind {
  NotFound,
  AlreadyExists,
  AddrInUse,
  InvalidData,
  TimedOut,
  PermissionDenied,
  Other,
};

std::string_view to_string(IoErrorKind kind);

class IoError {
 public:
  // An error this program understood and described itself.
  IoError(IoErrorKind kind, std::string message);

  // An error reported by the operating system: its own message text and
  // code, shown as "{message} (os error {code})".
  static IoError from_os(IoErrorKind kind, long code, std::string_view system_message);

  IoErrorKind kind() const { return kind_; }
  // The OS error code, or 0 when the error did not come from the system.
  long os_code() const { return os_code_; }
  const std::string& text() const { return text_; }

 private:
  IoError(IoErrorKind kind, long os_code, std::string text);

  IoErrorKind kind_;
  long os_code_;
  std::string text_;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

inline std::unexpected<IoError> io_error(IoErrorKind kind, std::string message) {
  return std::unexpected(IoError(kind, std::move(message)));
}

}  // namespace vemtra
