// Find in page: a small bar over the top right of the web view with a search
// field, the number of matches and buttons to step through them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>
#include <vector>

#include "platform/gtk/gobject_ref.h"

namespace vorlena::platform::gtk {

class FindBar {
 public:
  // The bar for `overlay`, which holds `view` (both outlive this object);
  // it is added there, hidden, when it is first opened.
  FindBar(GtkOverlay* overlay, WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with its text selected and the focus in it.
  void open();
  // Hides the bar, clears the highlights and gives the focus back to the page.
  void close();
  bool is_open() const;
  // The next or previous match; opens the bar when there is nothing to find yet.
  void next();
  void previous();

 private:
  void build();
  void step(bool forward);
  void search();
  void show_count(const char* text);

  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, FindBar* self);
  static void on_counted(WebKitFindController*, guint count, FindBar* self);
  static void on_not_found(WebKitFindController*, FindBar* self);

  GtkOverlay* overlay_;
  WebKitWebView* view_;
  WebKitFindController* find_ = nullptr;
  GObjectRef<GtkWidget> bar_;  // destroyed with this object, whoever else holds it
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  std::vector<std::pair<gpointer, gulong>> signals_;
};

}  // namespace vorlena::platform::gtk
