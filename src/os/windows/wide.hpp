// Windows only: UTF-16 strings for the W entry points.
#pragma once

#include <string>
#include <string_view>

namespace vemtra::os {

std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace vemtra::os
