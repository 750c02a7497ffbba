// Windows: MessageBoxW with the error icon, modal to the calling thread's
// windows and brought to the foreground.
#include <windows.h>

#include "os/dialog.hpp"
#include "os/windows/wide.hpp"

namespace vemtra::os::detail {

void show_native_error_dialog(const std::string& caption, const std::string& text) {
  const std::wstring wide_text = widen(text);
  const std::wstring wide_caption = widen(caption);
  // The result (the button, or a failure to show the box) changes nothing.
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace vemtra::os::detail
