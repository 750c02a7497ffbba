// The qualified name of a C++ type as the compiler spells it, for the
// messages that name a managed-state type.
#pragma once

#include <string_view>

namespace vemtra::framework {

template <typename T>
std::string_view type_name() {
  // GCC: "... type_name() [with T = ns::Type; std::string_view = ...]".
  const std::string_view signature = __PRETTY_FUNCTION__;
  const auto start = signature.find("T = ");
  if (start == std::string_view::npos) return signature;
  const auto name = signature.substr(start + 4);
  return name.substr(0, name.find_first_of(";]"));
}

}  // namespace vemtra::framework
