// Reading this process's own environment variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemtra::os {

// The variable's value as UTF-8; none when it is not set or its value is not
// valid Unicode (bytes that are not UTF-8, or UTF-16 with an unpaired
// surrogate). An empty value is a value.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace vemtra::os
