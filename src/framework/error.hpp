// The framework's error value: a complete sentence for the user, since the
// shell shows it unchanged inside its start-up message.
#pragma once

#include <expected>
#include <string>

namespace vemtra::framework {

class FrameworkError {
 public:
  explicit FrameworkError(std::string text) : text_(std::move(text)) {}

  // A window's build that ended because the window itself went meanwhile
  // (the user closed it, or the session ended): nothing failed, and there is
  // no window any more.
  static FrameworkError window_closed() {
    FrameworkError error("The window was closed before it was ready.");
    error.window_closed_ = true;
    return error;
  }

  const std::string& text() const { return text_; }
  bool is_window_closed() const { return window_closed_; }

 private:
  std::string text_;
  bool window_closed_ = false;
};

template <typename T>
using FrameworkResult = std::expected<T, FrameworkError>;

inline std::unexpected<FrameworkError> framework_error(std::string text) {
  return std::unexpected(FrameworkError(std::move(text)));
}

}  // namespace vemtra::framework
