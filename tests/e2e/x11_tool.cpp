// X11 helpers for the end-to-end tests: ask a window to close the way a
// window manager does, and offer a file for dragging.
//   desk_e2e_x11 close <window id>
//   desk_e2e_x11 maximize <window id>          (asks the window manager, as a title bar's button does)
//   desk_e2e_x11 drag-source <path> <x> <y>   (prints "ready <window id>", then
//                                              "dropped <0|1>" when a drag ends)
//   desk_e2e_x11 watch-maps                    (prints "ready", then "map <window id>"
//                                              for every top-level window shown, until killed)
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <variant>

namespace {

// One 32-bit word of a client message: a number, or an atom by its name.
using MessageWord = std::variant<long, const char*>;

// Sends one client message about a window, to the window itself or (as window
// managers take their requests) to the root window.
int send_client_message(unsigned long window, const char* type, std::initializer_list<MessageWord> words,
                        bool to_root) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  int slot = 0;
  for (const MessageWord& word : words) {
    event.xclient.data.l[slot++] = std::holds_alternative<long>(word)
                                       ? std::get<long>(word)
                                       : static_cast<long>(XInternAtom(display, std::get<const char*>(word), False));
  }
  const Status sent = to_root ? XSendEvent(display, DefaultRootWindow(display), False,
                                           SubstructureRedirectMask | SubstructureNotifyMask, &event)
                              : XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}

int close_window(unsigned long window) {
  return send_client_message(window, "WM_PROTOCOLS", {"WM_DELETE_WINDOW", CurrentTime}, false);
}

// The window manager's state request: add (1) both maximised states, asked by
// an application (source 1).
int maximize_window(unsigned long window) {
  return send_client_message(window, "_NET_WM_STATE",
                             {1L, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", 1L}, true);
}

// Set by drag_source before the main loop starts and read by on_drag_data_get, whose user data is
// null.
std::string file_uri;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  // GTK expects a null-terminated array, so the single URI is followed by a null entry.
  gchar* uris[] = {const_cast<gchar*>(file_uri.c_str()), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

// GTK emits drag-end after a failed drag too, so "dropped 0" then follows the "failed" line.
void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
  std::printf("dropped %d\n", gdk_drag_drop_succeeded(context) ? 1 : 0);
  std::fflush(stdout);
}

void on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
  std::printf("failed %d\n", static_cast<int>(result));
  std::fflush(stdout);
}

int drag_source(const char* path, int x, int y) {
  gtk_init(nullptr, nullptr);
  gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
  file_uri = uri;
  g_free(uri);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // The map event arrives through the main loop, so connecting after show_all but before gtk_main
  // still catches it. By then the window has an X id to print.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                     std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(w)));
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  gtk_main();
  return 0;
}

int watch_maps() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  // Reports changes to the root's direct children only. Under a reparenting window manager those
  // can be its frames rather than the programs' own windows.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // The selection must be active at the server before "ready" is printed, or a window shown right
  // after that line could be missed.
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      std::printf("map %lu\n", event.xmap.window);
      // Output to a pipe is block-buffered and this loop ends only by a kill, so each line is
      // flushed at once.
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close_window(std::strtoul(argv[2], nullptr, 0));
  if (argc == 3 && std::strcmp(argv[1], "maximize") == 0) return maximize_window(std::strtoul(argv[2], nullptr, 0));
  if (argc == 5 && std::strcmp(argv[1], "drag-source") == 0)
    return drag_source(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 2 && std::strcmp(argv[1], "watch-maps") == 0) return watch_maps();
  std::fprintf(stderr, "usage: desk_e2e_x11 close <window> | maximize <window> | drag-source <path> <x> <y> | watch-maps\n");
  return 2;
}
