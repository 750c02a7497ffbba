// POSIX (Linux): IDNA through libidn2.
#include "os/idna.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace vemtra::os {

std::optional<std::string> idna_label_to_ascii(std::string_view label) {
  // The label is copied because idn2_to_ascii_8z needs a NUL-terminated string, which a
  // string_view need not be.
  const std::string input(label);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // Owning the result frees it with idn2_free on every return below; a null output is never passed
  // to it.
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK || output == nullptr) return std::nullopt;
  return std::string(output);
}

}  // namespace vemtra::os
