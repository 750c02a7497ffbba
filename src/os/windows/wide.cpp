// Windows: wchar_t is UTF-16 here, so the portable converters serve.
#include "os/windows/wide.hpp"

#include "support/text.hpp"

namespace vemtra::os {

std::wstring widen(std::string_view utf8) {
  const std::u16string u16 = utf8_to_utf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string narrow(std::wstring_view utf16) {
  const std::u16string u16(utf16.begin(), utf16.end());
  return utf16_to_utf8_lossy(u16);
}

}  // namespace vemtra::os
