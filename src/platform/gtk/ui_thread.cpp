#include "platform/gtk/ui_thread.h"

#include <glib.h>

namespace vorlena::platform::gtk {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_ui_thread(std::function<void()> work) {
  // On the UI thread the work runs at once, as g_main_context_invoke_full
  // would run it, without the copy the task would need.
  // https://docs.gtk.org/glib/method.MainContext.invoke_full.html
  if (on_ui_thread()) return work();
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_once, new std::function<void()>(std::move(work)),
                             &destroy);
}

void post_to_ui_thread(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_once, new std::function<void()>(std::move(work)), &destroy);
}

}  // namespace vorlena::platform::gtk
