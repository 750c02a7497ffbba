// StartupError: what any step of the start-up hands to its one failure tail.
// It owns the error whose text the user reads in the start-up message.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "framework/error.hpp"
#include "support/io_error.hpp"
#include "support/url/url.hpp"

namespace vemtra {

class StartupError {
 public:
  // An IoError of the sequence itself or of a callee; the URL parser's
  // error for a local address that does not parse; the framework's error.
  using Cause = std::variant<IoError, url::UrlError, framework::FrameworkError>;

  // Implicit, so that each step's own error passes on unchanged.
  StartupError(IoError error) : cause_(std::move(error)) {}
  StartupError(url::UrlError error) : cause_(error) {}
  StartupError(framework::FrameworkError error) : cause_(std::move(error)) {}

  const Cause& cause() const { return cause_; }
  // The cause's own display text, unchanged.
  std::string text() const;
  // The main window went while it was being built: the user quit.
  bool window_closed() const;

 private:
  Cause cause_;
};

template <typename T>
using StartupResult = std::expected<T, StartupError>;

}  // namespace vemtra
