// StartupError: what any step of the start-up hands to its one failure tail.
// It owns the error whose text the user reads in the start-up message.
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <string_view>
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

// The text of an escaped exception that is not a std::exception, which
// carries no text of its own.
inline constexpr std::string_view kUnknownEscapedFailure = "An unexpected failure interrupted the start-up.";

// An exception that escaped a step, as that step's failure: an IoError of
// kind Other with the exception's own text.
StartupError escaped_failure(const std::exception_ptr& escaped);

template <typename T>
using StartupResult = std::expected<T, StartupError>;

}  // namespace vemtra
