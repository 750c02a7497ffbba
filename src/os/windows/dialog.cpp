// Windows: MessageBoxW with the error icon, modal to the calling thread's
// windows and brought to the foreground; the text always goes to standard
// error as well, so it is never lost where no one sees the box.
#include "os/dialog.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "os/windows/wide.hpp"
#include "support/text.hpp"

namespace vemtra::os {
namespace {

void write_to_standard_error(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

// What the box shows of a text: up to its first NUL, as valid UTF-8.
std::string shown_part(std::string_view text) {
  return decode_utf8_lossy(text.substr(0, text.find('\0')));
}

}  // namespace

void show_error_dialog(std::string_view caption, std::string_view text) {
  const std::string shown_caption = shown_part(caption);
  const std::string shown_text = shown_part(text);
  write_to_standard_error(shown_caption, shown_text);
  const std::wstring wide_text = widen(shown_text);
  const std::wstring wide_caption = widen(shown_caption);
  // The result (the button, or a failure to show the box) changes nothing.
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace vemtra::os
