#include "platform/gtk/webkit_engine.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/gtk/browser_shortcuts.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/page_recovery.h"
#include "platform/gtk/permission_prompts.h"
#include "platform/gtk/ui_thread.h"

namespace vorlena::platform::gtk {
namespace {

constexpr char kViewKey[] = "desk-engine-view";
constexpr char kMessageHandler[] = "ipc";
constexpr char kUriList[] = "text/uri-list";

class WebKitView;

// A custom-scheme request waiting for its answer. The engine's request object
// is kept until the answer is written. A request whose answer never comes (a
// call dropped for a wrong key) is only let go: the engine holds the request
// itself until the page gives the fetch up (abort, navigation, closing), so
// the page's fetch stays pending, and nothing of it outlives the page's
// interest. Holding it longer would grow the shell's memory with every
// dropped call for as long as the web view lives.
struct PendingRequest {
  WebKitURISchemeRequest* request;
  bool answered = false;

  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() {
    if (answered) return;
    run_on_ui_thread([request = request] { g_object_unref(request); });
  }
};

// The engine reads the body from a GBytes that owns it: no copy, whatever
// its size.
GBytes* adopt_body(engine::ResponseBody body) {
  auto* owned = new engine::ResponseBody(std::move(body));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<engine::ResponseBody*>(data); }, owned);
}

void finish(WebKitURISchemeRequest* request, engine::SchemeResponse response) {
  const auto size = static_cast<gint64>(response.body.size());
  g_autoptr(GBytes) bytes = adopt_body(std::move(response.body));
  auto stream = adopt_ref(g_memory_input_stream_new_from_bytes(bytes));
  auto answer = adopt_ref(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.fields()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // WebKit takes the response's MIME type from here, not from the header.
  if (auto type = response.headers.find("Content-Type")) {
    std::string media(type->substr(0, type->find(';')));
    webkit_uri_scheme_response_set_content_type(answer.get(), media.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

engine::HeaderMap request_headers(WebKitURISchemeRequest* request) {
  engine::HeaderMap map;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return map;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) map.append(name, value);
  return map;
}

// A request body read to its end straight into the request's own buffer.
struct BodyRead {
  engine::SchemeRequest request;
  engine::SchemeHandler handler;
  engine::SchemeResponder responder;
  GObjectRef<GInputStream> stream;
  std::size_t filled = 0;

  BodyRead(engine::SchemeRequest r, engine::SchemeHandler h, engine::SchemeResponder s, GObjectRef<GInputStream> in)
      : request(std::move(r)), handler(std::move(h)), responder(std::move(s)), stream(std::move(in)) {}
};

// The engine sends no Content-Length with a custom-scheme request, and most
// calls carry a few bytes: the buffer starts small and doubles as it fills
// (every resize zero-fills its new bytes). Below 1 KiB the allocator serves
// it from its per-thread cache; a larger first request made it sweep its
// free lists on every call.
constexpr std::size_t kFirstBodyRead = 512;
// The declared length sizes the buffer up front, up to this much; a page's
// claim beyond it is believed only as the bytes arrive.
constexpr std::size_t kLargestDeclaredBody = 64 * 1024 * 1024;

void continue_body_read(std::unique_ptr<BodyRead> read);

void fail_body_read(std::unique_ptr<BodyRead> read, const GError* error) {
  // The page stopped sending; answer as the transport would for a broken body.
  const char* text = error ? error->message : "the request body could not be read";
  engine::SchemeResponse response{500, {{"Content-Type", "text/plain"}}, std::string(text)};
  read->responder(std::move(response));
}

void finish_body_read(std::unique_ptr<BodyRead> read) {
  g_input_stream_close(read->stream.get(), nullptr, nullptr);
  read->request.body.resize(read->filled);
  read->handler(std::move(read->request), std::move(read->responder));
}

// Takes one read's outcome; true when the body needs more reading.
bool take_chunk(std::unique_ptr<BodyRead>& read, gssize count, const GError* error) {
  if (count < 0) {
    fail_body_read(std::move(read), error);
    return false;
  }
  if (count == 0) {
    finish_body_read(std::move(read));
    return false;
  }
  read->filled += static_cast<std::size_t>(count);
  return true;
}

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  g_autoptr(GError) error = nullptr;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (take_chunk(read, count, error)) continue_body_read(std::move(read));
}

// Reads what the engine already holds (its bodies are in memory) at once, in
// the callback that got the request, and waits only for what is not there yet.
void continue_body_read(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  GPollableInputStream* pollable =
      G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))
          ? G_POLLABLE_INPUT_STREAM(stream)
          : nullptr;
  for (;;) {
    engine::Bytes& body = read->request.body;
    if (body.size() == read->filled) body.resize(std::max(body.size() * 2, read->filled + kFirstBodyRead));
    if (!pollable) break;
    g_autoptr(GError) error = nullptr;
    const gssize count = g_pollable_input_stream_read_nonblocking(pollable, body.data() + read->filled,
                                                                  body.size() - read->filled, nullptr, &error);
    if (count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;
    if (!take_chunk(read, count, error)) return;
  }
  engine::Bytes& body = read->request.body;
  BodyRead* waiting = read.release();
  g_input_stream_read_async(waiting->stream.get(), body.data() + waiting->filled, body.size() - waiting->filled,
                            G_PRIORITY_DEFAULT, nullptr, &on_body_chunk, waiting);
}

// The length the request declares, when it is a plain number.
std::size_t declared_length(const engine::HeaderMap& headers) {
  const auto value = headers.find("Content-Length");
  if (!value || value->empty() || value->size() > 12) return 0;
  std::size_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return 0;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

std::vector<std::string> uri_list_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  return paths;
}

bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

class WebKitView final : public engine::WebView {
 public:
  WebKitView(WebKitWebView* view, engine::WebViewHooks hooks, bool take_file_drops)
      : view_(sink_ref(view)), hooks_(std::move(hooks)), take_file_drops_(take_file_drops) {
    g_object_set_data(G_OBJECT(view_.get()), kViewKey, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
    connect(G_OBJECT(content), "script-message-received::ipc", G_CALLBACK(&WebKitView::on_message));
    webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
    connect(G_OBJECT(view_.get()), "create", G_CALLBACK(&WebKitView::on_create));
    connect(G_OBJECT(view_.get()), "decide-policy", G_CALLBACK(&WebKitView::on_decide_policy));
    connect(G_OBJECT(view_.get()), "close", G_CALLBACK(&WebKitView::on_close));
    connect(G_OBJECT(view_.get()), "load-changed", G_CALLBACK(&WebKitView::on_load_changed));
    connect(G_OBJECT(view_.get()), "web-process-terminated", G_CALLBACK(&WebKitView::on_web_process_terminated));
    if (take_file_drops_) {
      // The engine's own drop handling goes: it would hand files to the page
      // or open them. Its handlers were connected when the view was made.
      for (const char* signal : {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"}) {
        g_signal_handlers_block_matched(view_.get(), G_SIGNAL_MATCH_ID, g_signal_lookup(signal, GTK_TYPE_WIDGET), 0,
                                        nullptr, nullptr, nullptr);
      }
      connect(G_OBJECT(view_.get()), "drag-motion", G_CALLBACK(&WebKitView::on_drag_motion));
      connect(G_OBJECT(view_.get()), "drag-leave", G_CALLBACK(&WebKitView::on_drag_leave));
      connect(G_OBJECT(view_.get()), "drag-drop", G_CALLBACK(&WebKitView::on_drag_drop));
      connect(G_OBJECT(view_.get()), "drag-data-received", G_CALLBACK(&WebKitView::on_drag_data_received));
    }
  }

  ~WebKitView() override {
    shortcuts_.reset();
    find_bar_.reset();
    recovery_.reset();
    for (auto& [object, id] : signals_) g_signal_handler_disconnect(object, id);
    g_object_set_data(G_OBJECT(view_.get()), kViewKey, nullptr);
    if (leave_source_) g_source_remove(leave_source_);
    detach();
  }

  void add_document_script(const std::string& source) override {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_.get()), script);
    webkit_user_script_unref(script);
  }

  void navigate(const std::string& url) override { webkit_web_view_load_uri(view_.get(), url.c_str()); }

  void evaluate_script(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? uri : "";
  }

  void set_preferred_color_scheme(engine::Theme theme) override {
    // WebKitGTK answers prefers-color-scheme from the GTK settings of the
    // view's screen; there is no per-view switch in this API.
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(view_.get())));
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == engine::Theme::Dark, nullptr);
  }

  void detach() override {
    shortcuts_.reset();  // the keys and the find bar go with the page
    find_bar_.reset();
    GtkWidget* widget = overlay_ ? overlay_ : GTK_WIDGET(view_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
  }

  // Puts the web view into `parent` with what a browser window adds around
  // it: the find bar over the page, the browser's keys on the top-level
  // window, and our own pages for failed navigations and crashed pages.
  void place_in(GtkContainer* parent) {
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

  engine::SchemeHandler* scheme_handler(const std::string& scheme) {
    auto found = hooks_.schemes.find(scheme);
    return found == hooks_.schemes.end() ? nullptr : &found->second;
  }

 private:
  void connect(GObject* object, const char* signal, GCallback callback) {
    signals_.emplace_back(object, g_signal_connect(object, signal, callback, this));
  }

  static WebKitView* from(WebKitWebView* view) {
    return static_cast<WebKitView*>(g_object_get_data(G_OBJECT(view), kViewKey));
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, WebKitView* self) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_autofree gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string message = text ? text : "";
    // The engine gives no frame: the host sees the top-level document's URL.
    if (self->hooks_.on_message) self->hooks_.on_message(std::move(message), self->url());
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, WebKitView* self) {
    if (self->hooks_.on_new_window) {
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      self->hooks_.on_new_window(uri ? uri : "");
    }
    return nullptr;  // window.open returns null
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

  static void on_close(WebKitWebView*, WebKitView* self) {
    if (self->hooks_.on_close) self->hooks_.on_close();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebKitView* self) {
    if (event == WEBKIT_LOAD_COMMITTED && self->hooks_.on_new_document) self->hooks_.on_new_document();
  }

  // The document died with its process; whatever follows is a new one.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebKitView* self) {
    if (self->hooks_.on_new_document) self->hooks_.on_new_document();
  }

  // File drags belong to the shell: the page never sees them and the engine
  // never opens a dropped file. Drags without files are refused.

  double scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(view_.get())); }

  void announce_drag(engine::DragEvent::Kind kind, std::vector<std::string> paths, double x, double y) {
    if (!hooks_.on_drag) return;
    hooks_.on_drag(engine::DragEvent{kind, std::move(paths), x * scale(), y * scale()});
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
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
    self->drag_x_ = x;
    self->drag_y_ = y;
    if (self->drag_ != DragState::Idle) {
      if (self->drag_ == DragState::Active) self->announce_drag(engine::DragEvent::Kind::Over, {}, x, y);
      gdk_drag_status(context, self->drag_ == DragState::Refused ? static_cast<GdkDragAction>(0) : GDK_ACTION_COPY,
                      time);
      return TRUE;
    }
    self->drag_ = DragState::Entering;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, WebKitView* self) {
    g_signal_stop_emission_by_name(self->view_.get(), "drag-leave");
    if (self->drag_ == DragState::Idle || self->drag_ == DragState::Dropping) return;
    // A drop follows its leave at once; wait a turn to tell the two apart.
    if (!self->leave_source_) self->leave_source_ = g_idle_add(&WebKitView::on_drag_left, self);
  }

  static gboolean on_drag_left(gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->leave_source_ = 0;
    if (self->drag_ == DragState::Active) self->announce_drag(engine::DragEvent::Kind::Leave, {}, 0, 0);
    self->drag_ = DragState::Idle;
    return G_SOURCE_REMOVE;
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               WebKitView* self) {
    g_signal_stop_emission_by_name(self->view_.get(), "drag-drop");
    if (self->leave_source_) {
      g_source_remove(self->leave_source_);
      self->leave_source_ = 0;
    }
    if (!offers_uri_list(context) || self->drag_ == DragState::Refused) {
      self->drag_ = DragState::Idle;
      gtk_drag_finish(context, FALSE, FALSE, time);
      return TRUE;
    }
    self->drag_ = DragState::Dropping;
    self->drag_x_ = x;
    self->drag_y_ = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
  }

  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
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
        self->drag_ = DragState::Idle;
        const bool taken = !paths.empty();
        gtk_drag_finish(context, taken, FALSE, time);
        if (taken) self->announce_drag(engine::DragEvent::Kind::Drop, std::move(paths), self->drag_x_, self->drag_y_);
        return;
      }
      default: return;
    }
  }

  enum class DragState { Idle, Entering, Active, Refused, Dropping };

  GObjectRef<WebKitWebView> view_;
  engine::WebViewHooks hooks_;
  bool take_file_drops_;
  std::vector<std::pair<gpointer, gulong>> signals_;
  DragState drag_ = DragState::Idle;
  double drag_x_ = 0;
  double drag_y_ = 0;
  guint leave_source_ = 0;
  GtkWidget* overlay_ = nullptr;  // owned by its parent
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<BrowserShortcuts> shortcuts_;
  std::unique_ptr<PageRecovery> recovery_;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  auto* view = web_view ? static_cast<WebKitView*>(g_object_get_data(G_OBJECT(web_view), kViewKey)) : nullptr;
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  engine::SchemeHandler* handler = view ? view->scheme_handler(scheme) : nullptr;
  if (!handler) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for this scheme");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }

  auto pending = std::make_shared<PendingRequest>(request);
  engine::SchemeResponder responder = [pending](engine::SchemeResponse response) {
    run_on_ui_thread([pending, response = std::move(response)]() mutable {
      if (pending->answered) return;
      pending->answered = true;
      finish(pending->request, std::move(response));
      g_object_unref(pending->request);
    });
  };

  engine::SchemeRequest scheme_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  scheme_request.method = method ? method : "GET";
  scheme_request.url = webkit_uri_scheme_request_get_uri(request);  // percent-encoding kept as the engine gives it
  scheme_request.headers = request_headers(request);

  auto body = adopt_ref(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    (*handler)(std::move(scheme_request), std::move(responder));
    return;
  }
  // Bodies are read to the end without blocking the UI thread, whatever their
  // size; one more byte than declared lets the end show at once.
  const std::size_t declared = std::min(declared_length(scheme_request.headers), kLargestDeclaredBody);
  if (declared) scheme_request.body.resize(declared + 1);
  continue_body_read(
      std::make_unique<BodyRead>(std::move(scheme_request), *handler, std::move(responder), std::move(body)));
}

class WebKitEnvironment final : public engine::EngineEnvironment {
 public:
  explicit WebKitEnvironment(const engine::EnvironmentOptions& options) : options_(options) {
    std::string data = options.data_folder ? options.data_folder->string() : std::string();
    std::string cache = options.cache_folder ? options.cache_folder->string() : std::string();
    auto manager = adopt_ref(
        webkit_website_data_manager_new("base-data-directory", data.empty() ? nullptr : data.c_str(),
                                        "base-cache-directory", cache.empty() ? nullptr : cache.c_str(), nullptr));
    context_ = adopt_ref(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (options.data_folder) {
      // Without this the engine keeps cookies in memory only and a login is lost.
      std::string cookies = (*options.data_folder / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                   cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    if (!options.language.empty()) {
      const gchar* languages[] = {options.language.c_str(), nullptr};
      webkit_web_context_set_preferred_languages(context_.get(), languages);
    }
    downloads_ = std::make_unique<Downloads>(context_.get());
    permissions_ = std::make_unique<PermissionPrompts>(context_.get(), options.data_folder);
  }
  ~WebKitEnvironment() override {
    permissions_.reset();
    downloads_.reset();
  }

  Result<std::unique_ptr<engine::WebView>> create_view(engine::NativeParent parent,
                                                       const engine::WebViewSettings& settings,
                                                       engine::WebViewHooks hooks) override {
    for (const auto& [scheme, handler] : hooks.schemes) register_scheme(scheme);

    auto owned_settings = adopt_ref(webkit_settings_new());
    WebKitSettings* engine_settings = owned_settings.get();
    webkit_settings_set_enable_developer_extras(engine_settings, FALSE);  // no inspector, no inspect entry
    webkit_settings_set_enable_javascript(engine_settings, settings.javascript);
    if (settings.user_agent) webkit_settings_set_user_agent(engine_settings, settings.user_agent->c_str());
    webkit_settings_set_enable_back_forward_navigation_gestures(engine_settings, FALSE);
    // getUserMedia, so pages can ask for the camera and microphone.
    webkit_settings_set_enable_media_stream(engine_settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(engine_settings, !options_.autoplay_without_gesture);
    auto policies = adopt_ref(webkit_website_policies_new_with_policies(
        "autoplay", options_.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr));
    auto content = adopt_ref(webkit_user_content_manager_new());

    // Floating until the view below takes it.
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", engine_settings, "user-content-manager",
        content.get(), "website-policies", policies.get(), "is-ephemeral", settings.incognito, nullptr));
    if (!web_view) return Error{"the engine could not create a web view"};

    if (settings.background_rgba) {
      std::uint32_t rgba = *settings.background_rgba;
      GdkRGBA color{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0, ((rgba >> 8) & 0xff) / 255.0,
                    (rgba & 0xff) / 255.0};
      webkit_web_view_set_background_color(web_view, &color);
    }
    auto view = std::make_unique<WebKitView>(web_view, std::move(hooks), settings.take_file_drops);
    view->set_preferred_color_scheme(settings.theme);
    permissions_->watch(web_view);
    gtk_widget_show(GTK_WIDGET(web_view));
    if (parent) {
      view->place_in(GTK_CONTAINER(parent));
      downloads_->show_in(GTK_OVERLAY(gtk_widget_get_parent(GTK_WIDGET(web_view))), web_view);
    }
    return std::unique_ptr<engine::WebView>(std::move(view));
  }

 private:
  void register_scheme(const std::string& scheme) {
    if (!registered_.insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  engine::EnvironmentOptions options_;
  GObjectRef<WebKitWebContext> context_;
  std::set<std::string> registered_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<PermissionPrompts> permissions_;
};

class WebKitEngine final : public engine::Engine {
 public:
  bool runtime_present() override { return true; }
  Result<std::shared_ptr<engine::EngineEnvironment>> create_environment(
      const engine::EnvironmentOptions& options) override {
    return std::shared_ptr<engine::EngineEnvironment>(std::make_shared<WebKitEnvironment>(options));
  }
};

}  // namespace

std::unique_ptr<engine::Engine> make_webkit_engine() { return std::make_unique<WebKitEngine>(); }

}  // namespace vorlena::platform::gtk
