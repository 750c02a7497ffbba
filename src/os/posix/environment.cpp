// POSIX: getenv, with the value accepted only as valid UTF-8.
#include "os/environment.hpp"

#include <cstdlib>

#include "support/text.hpp"

namespace vemtra::os {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace vemtra::os
