// Windows: IDNA through IdnToAscii (normaliz).
#include "os/idna.hpp"

#include <windows.h>

#include "os/windows/wide.hpp"

namespace vemtra::os {

// An empty label maps to an empty string without a call to IdnToAscii.
std::optional<std::string> idna_label_to_ascii(std::string_view label) {
  if (label.empty()) return std::string();
  const std::wstring input = widen(label);
  const int in_length = static_cast<int>(input.size());
  // The first call, with no buffer, only asks for the output length; the second fills a buffer of
  // that size, which is then trimmed to what was written.
  const int needed = IdnToAscii(0, input.data(), in_length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring output(static_cast<std::size_t>(needed), L'\0');
  const int written = IdnToAscii(0, input.data(), in_length, output.data(), needed);
  if (written <= 0) return std::nullopt;
  output.resize(static_cast<std::size_t>(written));
  return narrow(output);
}

}  // namespace vemtra::os
