// The name of a C++ type for the messages that name a managed-state type:
// the name the type gives itself, else the qualified name as the compiler
// spells it.
#pragma once

#include <concepts>
#include <string_view>

namespace vemtra::framework {

template <typename T>
std::string_view compiler_type_name() {
  // GCC: "... compiler_type_name() [with T = ns::Type; std::string_view = ...]".
  const std::string_view signature = __PRETTY_FUNCTION__;
  const auto start = signature.find("T = ");
  if (start == std::string_view::npos) return signature;
  const auto name = signature.substr(start + 4);
  return name.substr(0, name.find_first_of(";]"));
}

// A type that is known to its users by another name than its C++ one says
// so with a static `kDisplayName`.
template <typename T>
std::string_view type_name() {
  if constexpr (requires {
                  { T::kDisplayName } -> std::convertible_to<std::string_view>;
                }) {
    return T::kDisplayName;
  } else {
    return compiler_type_name<T>();
  }
}

}  // namespace vemtra::framework
