/*
 * Ties one WebKitWebView to the shell's hooks: engine signals become calls about messages,
 * navigations, new windows, new documents and file drags. The constructor stores a pointer to the
 * object on the widget, so code that holds just the widget can find it, and records the signal
 * connections for the destructor to undo. Load events keep top_ in step with the committed
 * document, and posted messages are judged against it. File drags run through the states of drag_,
 * because the paths arrive in a separate signal after the motion or drop that asked for them.
 */
#include "platform/gtk/webkit/webkit_view.h"

#include <utility>

#include "platform/gtk/browser/browser_shortcuts.h"
#include "platform/gtk/browser/downloads/downloads.h"
#include "platform/gtk/browser/find_bar.h"
#include "platform/gtk/browser/page_recovery.h"
#include "platform/gtk/webkit/message_channel.h"
#include "platform/gtk/webkit/webkit_workarounds.h"

namespace vorlena::platform::gtk {
namespace {

constexpr char kViewKey[] = "desk-engine-view";

// The key as a quark, made once: every custom-scheme request looks its view
// up, and the string key is hashed again on every lookup.
GQuark view_quark() {
  static const GQuark quark = g_quark_from_static_string(kViewKey);
  return quark;
}
constexpr char kUriList[] = "text/uri-list";

// Keeps the URIs that name local files. g_filename_from_uri gives null for others, such as a web
// address, and those are skipped, so a drag of links alone yields an empty vector, which the drag
// handlers take as "no files".
std::vector<std::string> uri_list_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  return paths;
}

// Looks at the offered types only, without fetching data. A dragged web link can therefore pass
// here and still be refused once its path list turns out empty.
bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

WebKitView::WebKitView(WebKitWebView* view, engine::WebViewHooks hooks, bool take_file_drops)
    : view_(sink_ref(view)), hooks_(std::move(hooks)), take_file_drops_(take_file_drops) {
  // A plain pointer that owns nothing; the destructor clears it, so from() returns null if the
  // widget outlives this object.
  g_object_set_qdata(G_OBJECT(view_.get()), view_quark(), this);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
  // The signal detail limits this to messages posted under kMessageHandlerName. It is connected
  // before the channel is installed, so the listener is already in place when messages can start.
  connect(G_OBJECT(content), (std::string("script-message-received::") + kMessageHandlerName).c_str(),
          G_CALLBACK(&WebKitView::on_message));
  install_message_channel(content);
  connect(G_OBJECT(view_.get()), "create", G_CALLBACK(&WebKitView::on_create));
  connect(G_OBJECT(view_.get()), "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy));
  connect(G_OBJECT(view_.get()), "close", G_CALLBACK(&WebKitView::on_close));
  connect(G_OBJECT(view_.get()), "load-changed", G_CALLBACK(&WebKitView::on_load_changed));
  connect(G_OBJECT(view_.get()), "web-process-terminated", G_CALLBACK(&WebKitView::on_web_process_terminated));
  if (take_file_drops_) {
    // The engine's own drop handling goes: it would hand files to the page
    // or open them.
    block_engine_drop_handlers(view_.get());
    // Each of these four handlers stops its signal's emission, so neither handlers connected later
    // nor the widget class's own default runs after it.
    connect(G_OBJECT(view_.get()), "drag-motion", G_CALLBACK(&WebKitView::on_drag_motion));
    connect(G_OBJECT(view_.get()), "drag-leave", G_CALLBACK(&WebKitView::on_drag_leave));
    connect(G_OBJECT(view_.get()), "drag-drop", G_CALLBACK(&WebKitView::on_drag_drop));
    connect(G_OBJECT(view_.get()), "drag-data-received", G_CALLBACK(&WebKitView::on_drag_data_received));
  }
}

// Order matters: the helpers go while the web view they were given is still alive, and shortcuts_
// goes before find_bar_, which it refers to. The signals and the idle source carry this object's
// address, so both are removed before its members are destroyed.
WebKitView::~WebKitView() {
  shortcuts_.reset();
  find_bar_.reset();
  recovery_.reset();
  for (auto& [object, id] : signals_) g_signal_handler_disconnect(object, id);
  g_object_set_qdata(G_OBJECT(view_.get()), view_quark(), nullptr);
  if (leave_source_) g_source_remove(leave_source_);
  detach();
}

// Runs in all frames before the page's own scripts. The two nulls are the allow and block lists,
// so no address is left out. The manager holds its own reference to the script, hence the unref
// here.
void WebKitView::add_document_script(const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_.get()), script);
  webkit_user_script_unref(script);
}

void WebKitView::navigate(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

// Fire and forget: with no callback given, the script's result and any error it throws are
// dropped. The length is passed along, so the text isn't measured by its terminator.
void WebKitView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string WebKitView::url() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

void WebKitView::set_preferred_color_scheme(engine::Theme theme) {
  set_screen_color_scheme(GTK_WIDGET(view_.get()), theme);
}

// Takes out the overlay when place_in made one, with the web view still inside it, and otherwise
// the bare web view. A widget that was never placed has no parent, and nothing is removed.
void WebKitView::detach() {
  shortcuts_.reset();  // the keys and the find bar go with the page
  find_bar_.reset();
  GtkWidget* widget = overlay_ ? overlay_ : GTK_WIDGET(view_.get());
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
}

// The overlay must be inside the parent before the toplevel is looked up. If the parent is not in
// a window yet, gtk_widget_get_toplevel returns the topmost container instead, and the view gets
// no shortcuts.
void WebKitView::place_in(GtkContainer* parent) {
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_.get()));
  find_bar_ = std::make_unique<FindBar>(GTK_OVERLAY(overlay_), view_.get());
  recovery_ = std::make_unique<PageRecovery>(view_.get(), g_network_monitor_get_default());
  gtk_container_add(parent, overlay_);
  gtk_widget_show(overlay_);
  // The page has the keys from the start, as the engine's window has on Windows.
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  GtkWidget* top = gtk_widget_get_toplevel(overlay_);
  if (GTK_IS_WINDOW(top)) shortcuts_ = std::make_unique<BrowserShortcuts>(GTK_WINDOW(top), view_.get(), *find_bar_);
}

// The pointer leads into hooks_.schemes and is valid no longer than this view; a caller that
// finishes later has to copy the handler. Null means the scheme has none.
engine::SchemeHandler* WebKitView::scheme_handler(const std::string& scheme) {
  auto found = hooks_.schemes.find(scheme);
  return found == hooks_.schemes.end() ? nullptr : &found->second;
}

// Passes this object as the callback's last argument and keeps the handler id, without which the
// destructor could not disconnect it.
void WebKitView::connect(GObject* object, const char* signal, GCallback callback) {
  signals_.emplace_back(object, g_signal_connect(object, signal, callback, this));
}

WebKitView* WebKitView::from(WebKitWebView* view) {
  return static_cast<WebKitView*>(g_object_get_qdata(G_OBJECT(view), view_quark()));
}

// Only the top document's relay posts here (message_channel.h). A message
// is judged by the address its relay reported for it (TopDocument::address_of,
// read before anything else can drop the message); one whose document is not
// of the committed document's site is dropped: it was posted by a document
// that is gone by now.
void WebKitView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, WebKitView* self) {
  auto posted = read_posted_message(result);
  if (!posted) return;
  const auto address = self->top_.address_of(posted->relay, posted->document_url);
  if (!address || !self->hooks_.on_message) return;
  if (!self->top_.accepts(*address)) return;
  self->hooks_.on_message(posted->text, *address);
}

GtkWidget* WebKitView::on_create(WebKitWebView*, WebKitNavigationAction* action, WebKitView* self) {
  // The hook receives just the address, empty if the action carries none.
  if (self->hooks_.on_new_window) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    self->hooks_.on_new_window(uri ? uri : "");
  }
  return nullptr;  // window.open returns null
}

// FALSE leaves the decision to the engine, TRUE says it was made here. Response decisions go to
// the downloads code; new-window decisions, and navigations when no hook is set, fall through to
// the engine.
gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      WebKitView* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return Downloads::decide_response(decision);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->hooks_.on_navigation) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (self->hooks_.on_navigation(uri ? uri : "")) return FALSE;  // the engine's own handling proceeds
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebKitView::on_close(WebKitWebView*, WebKitView* self) {
  if (self->hooks_.on_close) self->hooks_.on_close();
}

// The view's URI is the address being loaded from the start of a
// navigation; it is the document's only once the load commits.
// https://webkitgtk.org/reference/webkit2gtk/stable/signal.WebView.load-changed.html
void WebKitView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WebKitView* self) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    // A redirect counts as another start: the address has changed again, but no new document is
    // committed yet.
    case WEBKIT_LOAD_REDIRECTED: self->top_.navigation_started(); break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      // top_ learns the new address before the hook runs, so whatever the hook sets off is already
      // judged against the new document.
      self->top_.committed(uri ? uri : "");
      if (self->hooks_.on_new_document) self->hooks_.on_new_document();
      break;
    }
    // This event also follows a failed load, so a navigation that never commits is ended here too.
    case WEBKIT_LOAD_FINISHED: self->top_.navigation_ended(); break;
  }
}

// The document died with its process; whatever follows is a new one.
void WebKitView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebKitView* self) {
  self->top_.process_ended();
  if (self->hooks_.on_new_document) self->hooks_.on_new_document();
}

// File drags belong to the shell: the page never sees them and the engine
// never opens a dropped file. Drags without files are refused.

double WebKitView::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(view_.get())); }

// GTK reports positions in logical pixels and the hook gets device pixels: at scale factor 2, a
// pointer at (100, 40) is announced as (200, 80).
void WebKitView::announce_drag(engine::DragEvent::Kind kind, std::vector<std::string> paths, double x, double y) {
  if (!hooks_.on_drag) return;
  hooks_.on_drag(engine::DragEvent{kind, std::move(paths), x * scale(), y * scale()});
}

// The first motion with a URI list requests the paths and enters Entering; their arrival turns
// that into Active or Refused. Until then further motions are answered with "copy" but announce
// nothing, because Over must not come before Enter.
gboolean WebKitView::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                    WebKitView* self) {
  g_signal_stop_emission_by_name(self->view_.get(), "drag-motion");
  if (self->leave_source_) {  // GTK leaves and re-enters around every drop
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  if (!offers_uri_list(context)) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  // Remembered because Enter is announced from the data handler, which ignores its own coordinates
  // and uses the latest motion's.
  self->drag_x_ = x;
  self->drag_y_ = y;
  if (self->drag_ != DragState::Idle) {
    if (self->drag_ == DragState::Active) self->announce_drag(engine::DragEvent::Kind::Over, {}, x, y);
    gdk_drag_status(context, self->drag_ == DragState::Refused ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY, time);
    return TRUE;
  }
  // Set before the request, since on_drag_data_received reads the state to tell what the data is
  // for.
  self->drag_ = DragState::Entering;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void WebKitView::on_drag_leave(GtkWidget*, GdkDragContext*, guint, WebKitView* self) {
  g_signal_stop_emission_by_name(self->view_.get(), "drag-leave");
  // In Idle there is nothing to end. In Dropping the paths are still on their way, and a reset
  // would make the data handler ignore them.
  if (self->drag_ == DragState::Idle || self->drag_ == DragState::Dropping) return;
  // A drop follows its leave at once; wait a turn to tell the two apart.
  if (!self->leave_source_) self->leave_source_ = g_idle_add(&WebKitView::on_drag_left, self);
}

// Runs only if no motion or drop cancelled it first. The id is cleared because returning
// G_SOURCE_REMOVE destroys the source, and removing it again later would name a source that is
// gone. Leave is announced from Active alone: in Entering and Refused the shell never heard an
// Enter.
gboolean WebKitView::on_drag_left(gpointer data) {
  auto* self = static_cast<WebKitView*>(data);
  self->leave_source_ = 0;
  if (self->drag_ == DragState::Active) self->announce_drag(engine::DragEvent::Kind::Leave, {}, 0, 0);
  self->drag_ = DragState::Idle;
  return G_SOURCE_REMOVE;
}

gboolean WebKitView::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                  WebKitView* self) {
  g_signal_stop_emission_by_name(self->view_.get(), "drag-drop");
  // Cancels the pending leave, which would otherwise announce Leave and set Idle while the drop
  // waits for its paths.
  if (self->leave_source_) {
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  if (!offers_uri_list(context) || self->drag_ == DragState::Refused) {
    self->drag_ = DragState::Idle;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  // The paths are requested again rather than kept from Enter, and the drag stays unfinished until
  // on_drag_data_received has them.
  self->drag_ = DragState::Dropping;
  self->drag_x_ = x;
  self->drag_y_ = y;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void WebKitView::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                       guint time, WebKitView* self) {
  g_signal_stop_emission_by_name(self->view_.get(), "drag-data-received");
  std::vector<std::string> paths = uri_list_paths(data);
  switch (self->drag_) {
    case DragState::Entering:
      if (paths.empty()) {  // no files: no events, and nothing may be dropped
        self->drag_ = DragState::Refused;
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return;
      }
      self->drag_ = DragState::Active;
      self->announce_drag(engine::DragEvent::Kind::Enter, std::move(paths), self->drag_x_, self->drag_y_);
      return;
    case DragState::Dropping: {
      // Back to Idle before the hook is called, so a new drag starts from a clean state whatever
      // the hook does.
      self->drag_ = DragState::Idle;
      const bool taken = !paths.empty();
      // Success is reported only if there was at least one local path. The second flag stays FALSE
      // so the source does not delete its files, as it might after a move.
      gtk_drag_finish(context, taken, FALSE, time);
      if (taken) self->announce_drag(engine::DragEvent::Kind::Drop, std::move(paths), self->drag_x_, self->drag_y_);
      return;
    }
    // Data that arrives after its drag has left, or when the state is already settled, is ignored.
    default: return;
  }
}

}  // namespace vorlena::platform::gtk
