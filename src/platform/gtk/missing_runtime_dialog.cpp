#include "platform/gtk/missing_runtime_dialog.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace vorlena::platform::gtk {
namespace {

gboolean on_activate_link(GtkLabel* label, const gchar* uri, gpointer) {
  g_autoptr(GError) error = nullptr;
  GtkWidget* dialog = gtk_widget_get_toplevel(GTK_WIDGET(label));
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(dialog) ? GTK_WINDOW(dialog) : nullptr, uri, GDK_CURRENT_TIME, &error)) {
    std::fprintf(stderr, "vorlena-desktop: could not open %s: %s\n", uri, error->message);
  }
  return TRUE;  // handled here: the dialog stays open
}

void connect_links(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) g_signal_connect(widget, "activate-link", G_CALLBACK(on_activate_link), nullptr);
  if (GTK_IS_CONTAINER(widget)) gtk_container_foreach(GTK_CONTAINER(widget), &connect_links, nullptr);
}

}  // namespace

void show_missing_runtime_dialog() {
  g_autofree gchar* link = g_markup_printf_escaped("<a href=\"%s\">%s</a>", kRuntimeDownloadPage, kRuntimeDownloadPage);
  const std::string markup =
      std::string("Could not find the WebView2 Runtime.\n\n") + "Make sure it is installed or download it from " +
      link + "\n\n" + "You may have it installed on another user account, but it is not available for this one.\n";

  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), "Error");
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup.c_str());
  connect_links(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));  // OK, Esc and the close box all continue the same way
  gtk_widget_destroy(dialog);
}

}  // namespace vorlena::platform::gtk
