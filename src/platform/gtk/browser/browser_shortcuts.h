// The browser's own keys, as the engine keeps them on Windows: reload (F5,
// Ctrl+R; with Shift past the cache), back and forward (Alt+Left, Alt+Right
// and the mouse's back and forward buttons), find in page (Ctrl+F, F3,
// Shift+F3, Escape) and print (Ctrl+P). No zoom and no developer-tools key.
// A key reaches these only after the page declined it, so a page that
// handles a key and prevents its default keeps it; Alt+Left and Alt+Right
// alone are taken first (the engine's own scrolling claims them).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "platform/gtk/browser/find_bar.h"
#include "platform/gtk/gobject_ref.h"

namespace vorlena::platform::gtk {

class BrowserShortcuts {
 public:
  // Listens on `window` (the web view's top-level window) and `view`; all
  // three outlive this object.
  BrowserShortcuts(GtkWindow* window, WebKitWebView* view, FindBar& find);
  ~BrowserShortcuts();
  BrowserShortcuts(const BrowserShortcuts&) = delete;
  BrowserShortcuts& operator=(const BrowserShortcuts&) = delete;

 private:
  bool handle_key(const GdkEventKey& event);
  bool handle_history_key(const GdkEventKey& event);
  void print();

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, BrowserShortcuts* self);
  static gboolean on_view_key_press(GtkWidget*, GdkEventKey* event, BrowserShortcuts* self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, BrowserShortcuts* self);

  GObjectRef<GtkWindow> window_;
  WebKitWebView* view_;
  FindBar& find_;
  std::vector<std::pair<gpointer, gulong>> signals_;
  guint print_source_ = 0;
};

}  // namespace vorlena::platform::gtk
