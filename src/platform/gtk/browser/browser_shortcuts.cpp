#include "platform/gtk/browser/browser_shortcuts.h"

namespace vorlena::platform::gtk {
namespace {

// The buttons that X11 and GDK number 8 and 9 on a mouse with side buttons.
constexpr guint kMouseBack = 8;
constexpr guint kMouseForward = 9;

}  // namespace

BrowserShortcuts::BrowserShortcuts(GtkWindow* window, WebKitWebView* view, FindBar& find)
    : window_(retain_ref(window)), view_(view), find_(find) {
  // The engine takes every key first and hands the ones the page left alone
  // back to the window, which passes them up from the focused widget; a
  // handler that runs after the window's own sees only those.
  signals_.emplace_back(
      window, g_signal_connect_after(window, "key-press-event", G_CALLBACK(&BrowserShortcuts::on_key_press), this));
  // The history keys alone are taken before the page: see on_view_key_press.
  signals_.emplace_back(
      view_, g_signal_connect(view_, "key-press-event", G_CALLBACK(&BrowserShortcuts::on_view_key_press), this));
  signals_.emplace_back(
      view_, g_signal_connect(view_, "button-press-event", G_CALLBACK(&BrowserShortcuts::on_button_press), this));
}

BrowserShortcuts::~BrowserShortcuts() {
  for (auto& [object, id] : signals_) g_signal_handler_disconnect(object, id);
  if (print_source_) g_source_remove(print_source_);
}

bool BrowserShortcuts::handle_key(const GdkEventKey& event) {
  const GdkModifierType mods = static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
  const bool shift = mods == GDK_SHIFT_MASK;
  const bool ctrl = (mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
  const guint key = gdk_keyval_to_lower(event.keyval);

  if ((key == GDK_KEY_F5 && (!mods || shift)) || (key == GDK_KEY_r && ctrl)) {
    if (mods & GDK_SHIFT_MASK) {
      webkit_web_view_reload_bypass_cache(view_);
    } else {
      webkit_web_view_reload(view_);
    }
    return true;
  }
  if (handle_history_key(event)) return true;
  if (key == GDK_KEY_f && ctrl && !(mods & GDK_SHIFT_MASK)) {
    find_.open();
    return true;
  }
  if (key == GDK_KEY_F3 && (!mods || shift)) {
    if (shift) {
      find_.previous();
    } else {
      find_.next();
    }
    return true;
  }
  if (key == GDK_KEY_Escape && !mods && find_.is_open()) {
    find_.close();
    return true;
  }
  if (key == GDK_KEY_p && ctrl && !(mods & GDK_SHIFT_MASK)) {
    print();
    return true;
  }
  return false;
}

bool BrowserShortcuts::handle_history_key(const GdkEventKey& event) {
  const auto mods = event.state & gtk_accelerator_get_default_mod_mask();
  const bool back = (event.keyval == GDK_KEY_Left && mods == GDK_MOD1_MASK) || event.keyval == GDK_KEY_Back;
  const bool forward = (event.keyval == GDK_KEY_Right && mods == GDK_MOD1_MASK) || event.keyval == GDK_KEY_Forward;
  if (back && webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
  if (forward && webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
  return back || forward;
}

void BrowserShortcuts::print() {
  if (print_source_) return;
  // The dialog runs a loop of its own until it closes; not from inside the
  // key's handling.
  print_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<BrowserShortcuts*>(data);
        self->print_source_ = 0;
        auto operation = adopt_ref(webkit_print_operation_new(self->view_));
        webkit_print_operation_run_dialog(operation.get(), self->window_.get());
        return G_SOURCE_REMOVE;
      },
      this);
}

gboolean BrowserShortcuts::on_key_press(GtkWidget*, GdkEventKey* event, BrowserShortcuts* self) {
  return self->handle_key(*event) ? TRUE : FALSE;
}

// Engine workaround (WebKitGTK 2.50.6, 2026-12): the engine's own default for
// Left and Right (a line's scroll) claims them whatever the modifiers, so
// Alt+Left and Alt+Right never come back to the window after the page. The
// history keys are taken from the view before the page sees them, so a page
// cannot keep them. Check again with each WebKitGTK update; remove (and let
// the window's handler take these keys like the others) when the engine
// hands modified arrow keys back.
gboolean BrowserShortcuts::on_view_key_press(GtkWidget*, GdkEventKey* event, BrowserShortcuts* self) {
  return self->handle_history_key(*event) ? TRUE : FALSE;
}

gboolean BrowserShortcuts::on_button_press(GtkWidget*, GdkEventButton* event, BrowserShortcuts* self) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == kMouseBack) {
    if (webkit_web_view_can_go_back(self->view_)) webkit_web_view_go_back(self->view_);
    return TRUE;
  }
  if (event->button == kMouseForward) {
    if (webkit_web_view_can_go_forward(self->view_)) webkit_web_view_go_forward(self->view_);
    return TRUE;
  }
  return FALSE;
}

}  // namespace vorlena::platform::gtk
