// The framework's error value: a complete sentence for the user, since the
// shell shows it unchanged inside its start-up message.
#pragma once

#include <expected>
#include <string>

namespace vemtra::framework {

class FrameworkError {
 public:
  explicit FrameworkError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

template <typename T>
using FrameworkResult = std::expected<T, FrameworkError>;

inline std::unexpected<FrameworkError> framework_error(std::string text) {
  return std::unexpected(FrameworkError(std::move(text)));
}

}  // namespace vemtra::framework
