// POSIX: a modal GTK 3 message dialog when a display can be opened; the text
// always goes to standard error as well, so it is never lost without one.
#include "os/dialog.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "support/text.hpp"

namespace vemtra::os {
namespace {

void write_to_standard_error(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

// gtk_dialog_run spins a loop of its own, so this works whether or not a
// GTK main loop already runs on this thread.
void run_gtk_dialog(const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Lets the window really disappear before the caller goes on.
  while (gtk_events_pending()) gtk_main_iteration();
}

// What Windows shows of a text: up to its first NUL, as valid UTF-8.
std::string shown_part(std::string_view text) {
  return decode_utf8_lossy(text.substr(0, text.find('\0')));
}

}  // namespace

void show_error_dialog(std::string_view caption, std::string_view text) {
  const std::string shown_caption = shown_part(caption);
  const std::string shown_text = shown_part(text);
  write_to_standard_error(shown_caption, shown_text);
  if (gtk_init_check(nullptr, nullptr)) run_gtk_dialog(shown_caption, shown_text);
}

}  // namespace vemtra::os
