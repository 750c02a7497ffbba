// The display text of a StartupError is its cause's own, whichever kind it is.
#include "main/startup_error.hpp"

namespace vemtra {

std::string StartupError::text() const {
  return std::visit([](const auto& error) { return std::string(error.text()); }, cause_);
}

bool StartupError::window_closed() const {
  const auto* framework = std::get_if<framework::FrameworkError>(&cause_);
  return framework != nullptr && framework->is_window_closed();
}

StartupError escaped_failure(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& error) {
    return IoError(IoErrorKind::Other, error.what());
  } catch (...) {
    return IoError(IoErrorKind::Other, std::string(kUnknownEscapedFailure));
  }
}

}  // namespace vemtra
