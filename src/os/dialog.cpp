// The portable half of the error dialog: what is shown of the texts, and the
// copy on standard error, so that the text is never lost where no one sees
// the box.
#include "os/dialog.hpp"

#include <cstdio>
#include <string>

#include "support/text.hpp"

namespace vemtra::os {
namespace {

// What the Windows box shows of a text: up to its first NUL, as valid UTF-8.
std::string shown_part(std::string_view text) { return decode_utf8_lossy(text.substr(0, text.find('\0'))); }

}  // namespace

void show_error_dialog(std::string_view caption, std::string_view text) {
  const std::string shown_caption = shown_part(caption);
  const std::string shown_text = shown_part(text);
  std::fprintf(stderr, "%s\n%s\n", shown_caption.c_str(), shown_text.c_str());
  std::fflush(stderr);
  detail::show_native_error_dialog(shown_caption, shown_text);
}

}  // namespace vemtra::os
