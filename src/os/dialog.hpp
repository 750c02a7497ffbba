// The one dialog this program draws itself: a modal error message with a
// single OK button and no owner window.
#pragma once

#include <string>
#include <string_view>

namespace vemtra::os {

// Shows the text (UTF-8) under the caption and returns once the user has
// closed the dialog, or at once when no dialog can be shown. Text after a
// NUL character is not shown. The shown text also goes to standard error.
void show_error_dialog(std::string_view caption, std::string_view text);

namespace detail {
// Each system's own box, with the texts as they are shown; returns at once
// where no box can be shown.
void show_native_error_dialog(const std::string& caption, const std::string& text);
}  // namespace detail

}  // namespace vemtra::os
