// POSIX: a modal GTK 3 message dialog when a display can be opened.
#include <gtk/gtk.h>

#include "os/dialog.hpp"

namespace vemtra::os::detail {

// gtk_dialog_run spins a loop of its own, so this works whether or not a
// GTK main loop already runs on this thread.
void show_native_error_dialog(const std::string& caption, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Lets the window really disappear before the caller goes on.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vemtra::os::detail
