/*
 * Drives WebKit's find controller from a search entry laid over the page. Typing leads to
 * search(), which starts a search and a separate count; the answers come back later as controller
 * signals and end up in the label. Enter, the buttons and the public next() and previous() meet in
 * step(), which opens the bar, searches afresh or moves on. Until the first open() has run
 * build(), the widget pointers and the controller are null, so code reachable earlier checks for
 * the bar first.
 */
#include "platform/gtk/browser/find_bar.h"

#include <cstring>
#include <string>

#include "platform/gtk/translate.h"

namespace vorlena::platform::gtk {
namespace {

// Wrapping makes next on the last match go on at the first. Search and count share these flags, so
// the number fits what is highlighted.
constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
constexpr guint kMostMatchesCounted = 1000;

// The bar floats over the page, so it brings the window's own background.
constexpr char kBarStyle[] =
    ".desk-find-bar{background-color:@theme_bg_color;border:1px solid @borders;border-top:none;"
    "border-radius:0 0 6px 6px;padding:4px 6px}";

// The button cannot take focus, so a click leaves the keyboard in the entry.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(GtkOverlay* overlay, WebKitWebView* view) : overlay_(overlay), view_(view) {}

// The bar is made when it is first opened: most pages never show it, and
// its widgets, style and icons cost the start a few milliseconds.
void FindBar::build() {
  if (bar_) return;
  find_ = webkit_web_view_get_find_controller(view_);
  GtkOverlay* overlay = overlay_;
  // A new widget's reference is floating; sinking it gives bar_ a reference of its own beside the
  // overlay's.
  bar_ = sink_ref(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4));
  GtkWidget* bar = bar_.get();
  auto css = adopt_ref(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kBarStyle, -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(bar);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "desk-find-bar");
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_end(bar, 24);

  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), _("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  count_ = gtk_label_new(nullptr);
  // The minimum width keeps the bar from resizing between an empty label and a short count.
  gtk_widget_set_size_request(count_, 110, -1);
  GtkWidget* previous_button = icon_button("go-up-symbolic", _("Previous (Shift+F3)"));
  GtkWidget* next_button = icon_button("go-down-symbolic", _("Next (F3)"));
  GtkWidget* close_button = icon_button("window-close-symbolic", _("Close (Esc)"));
  for (GtkWidget* child : {entry_, count_, previous_button, next_button, close_button}) {
    gtk_box_pack_start(GTK_BOX(bar), child, FALSE, FALSE, 0);
  }
  // The order matters: the children are made visible first, then the bar alone is hidden. After
  // that, a show_all on the window cannot reveal it, and open() needs to show only the bar.
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_overlay_add_overlay(overlay, bar);

  // The bar's own widgets go with the bar, and their handlers with them.
  auto connect = [this](gpointer object, const char* signal, GCallback callback) {
    g_signal_connect_swapped(object, signal, callback, this);
  };
  // GtkSearchEntry emits this a moment after the last keystroke, so Enter can arrive before the
  // new text was searched; step() compares the texts for that case.
  connect(entry_, "search-changed", G_CALLBACK(+[](FindBar* self) { self->search(); }));
  connect(entry_, "activate", G_CALLBACK(+[](FindBar* self) { self->next(); }));
  connect(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->next(); }));
  connect(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->previous(); }));
  connect(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }));
  connect(previous_button, "clicked", G_CALLBACK(+[](FindBar* self) { self->previous(); }));
  connect(next_button, "clicked", G_CALLBACK(+[](FindBar* self) { self->next(); }));
  connect(close_button, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }));
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBar::on_entry_key), this);
  // The find controller is the web view's and outlives the bar.
  signals_.emplace_back(find_, g_signal_connect(find_, "counted-matches", G_CALLBACK(&FindBar::on_counted), this));
  signals_.emplace_back(find_,
                        g_signal_connect(find_, "failed-to-find-text", G_CALLBACK(&FindBar::on_not_found), this));
}

// The controller outlives this object, so its handlers must go or they would be called with a
// dangling pointer. If the bar was never opened, there is nothing to undo.
FindBar::~FindBar() {
  for (auto& [object, id] : signals_) g_signal_handler_disconnect(object, id);
  if (bar_) gtk_widget_destroy(bar_.get());
}

bool FindBar::is_open() const { return bar_ && gtk_widget_get_visible(bar_.get()); }

void FindBar::open() {
  build();
  const bool was_open = is_open();
  gtk_widget_show(bar_.get());
  gtk_widget_grab_focus(entry_);  // selects the text, so typing replaces it
  // close() ended the search but left the text in the entry, so a reopened bar searches for it
  // again. A bar already open only gets the focus back.
  if (!was_open) search();
}

void FindBar::close() {
  // Without this check a close on a hidden bar would move the focus to the page, and before
  // build() it would use a null controller.
  if (!is_open()) return;
  webkit_find_controller_search_finish(find_);
  gtk_widget_hide(bar_.get());
  show_count("");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::next() { step(true); }

void FindBar::previous() { step(false); }

void FindBar::step(bool forward) {
  // This has to come first: entry_ is null until the bar is built.
  if (!bar_) return open();
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!is_open() || !*text) return open();
  const char* searched = webkit_find_controller_get_search_text(find_);
  // If "cat" was searched and the entry now holds "cats", stepping would still follow "cat", so
  // the new text is searched instead.
  if (!searched || std::strcmp(searched, text) != 0) return search();
  if (forward) {
    webkit_find_controller_search_next(find_);
  } else {
    webkit_find_controller_search_previous(find_);
  }
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!*text) {
    webkit_find_controller_search_finish(find_);
    show_count("");
    return;
  }
  webkit_find_controller_search(find_, text, kFindOptions, kMostMatchesCounted);
  // The count is asynchronous and arrives in on_counted(); the search itself writes nothing to the
  // label unless it fails.
  webkit_find_controller_count_matches(find_, text, kFindOptions, kMostMatchesCounted);
}

void FindBar::show_count(const char* text) { gtk_label_set_text(GTK_LABEL(count_), text); }

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, FindBar* self) {
  // The mask drops lock keys such as Caps Lock, and the comparison wants Shift alone, so
  // Ctrl+Shift+Enter is not taken. Plain Enter passes on to the entry, whose "activate" steps
  // forward.
  const bool shift = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_SHIFT_MASK;
  if (shift && (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)) {
    self->previous();
    return TRUE;
  }
  return FALSE;
}

void FindBar::on_counted(WebKitFindController*, guint count, FindBar* self) {
  // An answer can arrive after close() has emptied the label; it is dropped, so no old count shows
  // at the next opening.
  if (!self->is_open()) return;
  g_autofree gchar* text =
      count > kMostMatchesCounted
          ? g_strdup_printf(_("More than %u matches"), kMostMatchesCounted)
          : g_strdup_printf(g_dngettext(GETTEXT_PACKAGE, "%u match", "%u matches", count), count);
  self->show_count(text);
}

void FindBar::on_not_found(WebKitFindController*, FindBar* self) {
  if (self->is_open()) self->show_count(_("No matches"));
}

}  // namespace vorlena::platform::gtk
