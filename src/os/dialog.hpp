// The one dialog this program draws itself: a modal error message with a
// single OK button and no owner window.
#pragma once

#include <string_view>

namespace vemtra::os {

// Shows the text (UTF-8) under the caption and returns once the user has
// closed the dialog, or at once when no dialog can be shown. Text after a
// NUL character is not shown.
void show_error_dialog(std::string_view caption, std::string_view text);

}  // namespace vemtra::os
