// The engine's floor: the smallest GTK + WebKitGTK program that does what the
// shell does for a page, so the engine benchmark can set the shell's figures
// beside it in the same run.
//   desk_engine_floor --url <address> --identifier <name>
// It opens one 1280 x 800 window with one web view on its own data and cache
// folders (cookies kept in SQLite, as the shell keeps them), and offers:
//   - the custom scheme "bench": POST bench://localhost/echo answers a fixed
//     200 at once; GET bench://localhost/large?size=N&type=json|bytes answers
//     a body of N bytes made once per size (JSON: the text ["aaa…"]);
//   - the script message handler "bench": each message is answered at once by
//     evaluating window.__benchReply(<message text>);
//   - the page bridge's wire protocol, written by hand in the benchmark page:
//     POST bench://localhost/plugin%3A... and a posted message that carries an
//     invocation key are answered the way the shell refuses a call (the
//     response headers and JSON text of a refusal; a runCallback script with
//     the failure id and the refusal), so the engine's cost of the protocol
//     itself can be told apart from the shell's own work.
// DESK_FLOOR_SANDBOX=1 in the environment turns on the engine's web-process
// sandbox (bubblewrap), as the shell runs its pages; off by default, so the
// floor stays the bare engine unless a run asks for the sandboxed one.
// DESK_FLOOR_READ_CALL=1 makes the protocol's handlers read each call the way
// any host of the page bridge's protocol must before it can answer: on the
// scheme, the request's headers through the engine's getter with the key and
// the two callback ids found in them, the method, and the body read to its end
// with non-blocking reads; on the message transport, one pass over the call's
// JSON that finds the key and the ids among its top-level members. The key is
// compared and the ids read as numbers, and the answer is the same fixed
// refusal as without it. Off by default: the floor answers from the path and
// the text alone.
// DESK_FLOOR_ANSWER_DELAY_US=N makes the protocol's handlers (the scheme's
// plugin addresses and a posted message with a key) spend N microseconds on
// the UI thread, spinning, before they answer: a host that takes longer per
// call, so what the answers' timing alone costs the web process can be read
// against the delay. Off (0) by default.
// DESK_FLOOR_SHELL_SETTINGS=<groups> sets up the engine the way the shell
// does, by comma-separated group (or "all"): settings (the web view's
// settings: developer extras off, back-forward gestures off, media streams on,
// media playback only after a user gesture), policies (the website policies'
// autoplay without sound), overlay (the view inside an overlay with a hidden
// bar above it, as the find bar and the downloads need), focus (the keyboard
// focus given to the view), signals (the
// view's create, decide-policy, close, load-changed, web-process-terminated
// and permission-request handlers and the context's download-started, each
// leaving the engine's default, and the context's notification answers, none),
// languages (the preferred languages set from the locale), mediatype (the
// protocol's scheme answers also give the engine their media type apart from
// the header). Unset by default: the floor as it is.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Bodies are built once per size and type and shared with the engine without a
// copy, so the floor is the engine's own transport.
GBytes* large_body(std::size_t size, bool json) {
  static std::map<std::pair<std::size_t, bool>, GBytes*> made;
  auto found = made.find({size, json});
  if (found != made.end()) return g_bytes_ref(found->second);
  auto* data = static_cast<char*>(g_malloc(size));
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
  if (json && size >= 4) {  // ["aaa…"], the shape the shell's benchmark command answers
    data[0] = '[';
    data[1] = '"';
    data[size - 2] = '"';
    data[size - 1] = ']';
  }
  GBytes* bytes = g_bytes_new_take(data, size);
  made[{size, json}] = bytes;
  return g_bytes_ref(bytes);
}

// `outcome`, when given, is sent as the Desk-Response header, the way the
// shell marks a call's answer; `media_type` also gives the engine the
// response's media type apart from its header, as the shell does.
void finish(WebKitURISchemeRequest* request, GBytes* body, const char* content_type, const char* outcome = nullptr,
            bool media_type = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  if (media_type) webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "*");
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (outcome) soup_message_headers_append(headers, "Desk-Response", outcome);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

constexpr std::string_view kRefusal = "\"Command plugin:bench|ping not allowed by ACL\"";

// The benchmark page's invocation key (the protocol page sends twenty k's).
constexpr std::string_view kKey = "kkkkkkkkkkkkkkkkkkkk";

bool read_call_enabled() {
  static const bool enabled = [] {
    const char* read = std::getenv("DESK_FLOOR_READ_CALL");
    return read && std::string_view(read) == "1";
  }();
  return enabled;
}

// Every byte compared whatever the first difference, as a host compares a key.
bool key_matches(std::string_view received) {
  unsigned difference = received.size() == kKey.size() ? 0u : 1u;
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    difference |= static_cast<unsigned char>(kKey[i]) ^ (i < received.size() ? static_cast<unsigned char>(received[i]) : 0u);
  }
  return difference == 0;
}

// A callback id: a decimal number that fits in 32 bits.
bool read_id(std::string_view text, std::uint32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  id = static_cast<std::uint32_t>(value);
  return true;
}

// The protocol's answers held back by DESK_FLOOR_ANSWER_DELAY_US, spinning on
// the UI thread as a host's work per call would.
void delay_answer() {
  static const long delay_us = [] {
    const char* delay = std::getenv("DESK_FLOOR_ANSWER_DELAY_US");
    return delay ? std::strtol(delay, nullptr, 10) : 0L;
  }();
  if (delay_us <= 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The groups of DESK_FLOOR_SHELL_SETTINGS asked for.
bool shell_setting(std::string_view group) {
  static const std::string groups = [] {
    const char* asked = std::getenv("DESK_FLOOR_SHELL_SETTINGS");
    return std::string(",") + (asked ? asked : "") + ",";
  }();
  return groups.find(",all,") != std::string::npos || groups.find("," + std::string(group) + ",") != std::string::npos;
}

void refuse_call(WebKitURISchemeRequest* request) {
  delay_answer();
  static GBytes* const refusal = g_bytes_new_static(kRefusal.data(), kRefusal.size());
  static const bool media_type = shell_setting("mediatype");  // read once: the floor's answer is its yardstick
  finish(request, refusal, "application/json", "error", media_type);
}

void fail_call(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A call's payload as a host holds it: the benchmark's bodies fit the inline
// buffer, the rest of a longer one goes on the heap.
struct Payload {
  char inline_bytes[512];
  std::string spilled;
  std::size_t filled = 0;

  static constexpr std::size_t kChunk = 4096;

  // Where the next read goes, and how much it may take.
  std::pair<char*, std::size_t> room() {
    if (filled < sizeof inline_bytes) return {inline_bytes + filled, sizeof inline_bytes - filled};
    const std::size_t held = filled - sizeof inline_bytes;
    spilled.resize(held + kChunk);
    return {spilled.data() + held, kChunk};
  }
  // What a read took (0 at the end or on a failure).
  void took(std::size_t count) {
    filled += count;
    if (filled >= sizeof inline_bytes && !spilled.empty()) spilled.resize(filled - sizeof inline_bytes);
  }
};

void end_body_read(WebKitURISchemeRequest* request, GInputStream* stream, gssize count, const GError* error) {
  g_input_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (count < 0) return fail_call(request, error ? error->message : "the request body could not be read");
  refuse_call(request);
}

// A body whose rest is not there yet, read on asynchronously.
struct BodyRead {
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  Payload payload;
};

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  read->payload.took(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0) {
    auto [into, size] = read->payload.room();
    g_input_stream_read_async(read->stream, into, size, G_PRIORITY_DEFAULT, nullptr, &on_body_chunk, read);
  } else {
    end_body_read(read->request, read->stream, count, error);
    g_object_unref(read->request);
    delete read;
  }
  if (error) g_error_free(error);
}

// What the engine holds already is read at once without blocking; only what
// is not there yet is waited for. The engine gives no length, so only the read
// that returns 0 shows the end.
// https://docs.gtk.org/gio/method.PollableInputStream.read_nonblocking.html
void read_body(WebKitURISchemeRequest* request, GInputStream* stream) {
  Payload payload;
  if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    for (;;) {
      auto [into, size] = payload.room();
      GError* error = nullptr;
      const gssize count =
          g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), into, size, nullptr, &error);
      payload.took(count > 0 ? static_cast<std::size_t>(count) : 0);
      if (count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(error);
        break;
      }
      if (count <= 0) {
        end_body_read(request, stream, count, error);
        if (error) g_error_free(error);
        return;
      }
    }
  }
  auto* read = new BodyRead{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), stream, std::move(payload)};
  auto [into, size] = read->payload.room();
  g_input_stream_read_async(stream, into, size, G_PRIORITY_DEFAULT, nullptr, &on_body_chunk, read);
}

// The least a host of the protocol does with a call before it can answer.
void read_scheme_call(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "OPTIONS") return refuse_call(request);  // a preflight: no call to read
  // The engine builds the request's whole header set on this call; there is
  // no getter for one field.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "Desk-Invoke-Key") : nullptr;
  const char* callback = headers ? soup_message_headers_get_one(headers, "Desk-Callback") : nullptr;
  const char* error = headers ? soup_message_headers_get_one(headers, "Desk-Error") : nullptr;
  std::uint32_t callback_id = 0;
  std::uint32_t error_id = 0;
  if (!key || !key_matches(key)) return fail_call(request, "the call carries no valid invocation key");
  if (!callback || !error || !read_id(callback, callback_id) || !read_id(error, error_id)) {
    return fail_call(request, "the call's callback ids are not numbers");
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return refuse_call(request);
  read_body(request, body);
}

void on_bench_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with("/plugin")) {
    if (read_call_enabled()) return read_scheme_call(request);
    return refuse_call(request);
  }
  if (path == "/large") {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    GHashTable* query = uri && g_uri_get_query(uri)
                            ? g_uri_parse_params(g_uri_get_query(uri), -1, "&", G_URI_PARAMS_NONE, nullptr)
                            : nullptr;
    const char* size = query ? static_cast<const char*>(g_hash_table_lookup(query, "size")) : nullptr;
    const char* type = query ? static_cast<const char*>(g_hash_table_lookup(query, "type")) : nullptr;
    const bool json = type && std::string_view(type) == "json";
    GBytes* body = large_body(size ? std::strtoull(size, nullptr, 10) : 0, json);
    finish(request, body, json ? "application/json" : "application/octet-stream");
    g_bytes_unref(body);
    if (query) g_hash_table_unref(query);
    if (uri) g_uri_unref(uri);
    return;
  }
  static GBytes* const ok = g_bytes_new_static("null", 4);
  finish(request, ok, "application/json");
}

// A posted call's members that a host needs, found in one pass over the
// message's JSON text: string values without their quotes, numbers as they
// stand. Nested values (the payload, the options) are stepped over, strings
// in them included, so no text inside them is taken for a member.
struct PostedCall {
  std::string_view command, callback, error, key;
  bool has_key = false;
};

class TopLevelReader {
 public:
  explicit TopLevelReader(std::string_view text) : text_(text) {}

  bool read(PostedCall& call) {
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return done();
    for (;;) {
      std::string_view name;
      if (!string(name)) return false;
      space();
      if (!take(':')) return false;
      space();
      std::string_view value;
      if (!this->value(value)) return false;
      if (name == "cmd") call.command = value;
      else if (name == "callback") call.callback = value;
      else if (name == "error") call.error = value;
      else if (name == "__DESK_INVOKE_KEY__") call.key = value, call.has_key = true;
      space();
      if (take('}')) return done();
      if (!take(',')) return false;
      space();
    }
  }

 private:
  bool done() {
    space();
    return at_ == text_.size();
  }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  // A string's text between its quotes, escapes left as they are.
  bool string(std::string_view& inside) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        inside = text_.substr(start, at_ - 1 - start);
        return true;
      }
      if (c == '\\') ++at_;
      else if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return false;
  }
  bool value(std::string_view& value) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') return string(value);
    if (c == '{' || c == '[') return nested(value);
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' && text_[at_] != ' ' &&
           text_[at_] != '\t' && text_[at_] != '\n' && text_[at_] != '\r') {
      ++at_;
    }
    value = text_.substr(start, at_ - start);
    return !value.empty();
  }
  bool nested(std::string_view& value) {
    const std::size_t start = at_;
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        std::string_view skipped;
        if (!string(skipped)) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++depth;
      else if ((c == '}' || c == ']') && --depth == 0) {
        value = text_.substr(start, at_ - start);
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The refusal's runCallback script for a call's error id, as the shell answers it
// (held back by DESK_FLOOR_ANSWER_DELAY_US, as the scheme's refusal is).
std::string refusal_script(unsigned long error) {
  delay_answer();
  std::string script = "window.__DESK_INTERNALS__.runCallback(";
  script += std::to_string(error);
  script += ", ";
  script += kRefusal;
  script += ")";
  return script;
}

// The benchmark's plain message, handed back to the page as it came.
std::string echo_script(const char* text) {
  std::string script = "window.__benchReply(";
  script += text;
  script += ")";
  return script;
}

void on_bench_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const std::string_view message = text;
  std::string script;
  if (read_call_enabled()) {
    // A host reads the call's members out of its JSON before it answers; a
    // call without the right key or with ids that are not numbers is
    // dropped, as a host drops it. A message with no key member is the
    // benchmark's plain message and is answered as without the switch.
    PostedCall call;
    if (TopLevelReader(message).read(call) && call.has_key) {
      std::uint32_t callback = 0;
      std::uint32_t error = 0;
      if (key_matches(call.key) && read_id(call.callback, callback) && read_id(call.error, error) &&
          !call.command.empty()) {
        script = refusal_script(error);
      }
    } else {
      script = echo_script(text);
    }
  } else if (message.find("\"__DESK_INVOKE_KEY__\"") != std::string_view::npos) {
    const std::size_t error = message.find("\"error\":");
    script = refusal_script(error == std::string_view::npos ? 0 : std::strtoul(text + error + 8, nullptr, 10));
  } else {
    script = echo_script(text);
  }
  g_free(text);
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean leave_to_engine(WebKitWebView*, gpointer, gpointer) { return FALSE; }
gboolean leave_decision(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer) { return FALSE; }
GtkWidget* no_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
void ignore_view(WebKitWebView*, gpointer) {}
void ignore_load(WebKitWebView*, WebKitLoadEvent, gpointer) {}
void ignore_termination(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {}
void ignore_download(WebKitWebContext*, WebKitDownload*, gpointer) {}
// The shell hands the context its stored notification answers (none here).
void no_notification_answers(WebKitWebContext* context, gpointer) {
  webkit_web_context_initialize_notification_permissions(context, nullptr, nullptr);
}

std::string folder(const char* variable, const char* fallback, const std::string& identifier) {
  const char* base = std::getenv(variable);
  std::string path = base && *base ? base : std::string(g_get_home_dir()) + fallback;
  return path + "/" + identifier;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address;
  std::string identifier = "com.vorlena.desktop";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--url") address = argv[i + 1];
    if (arg == "--identifier") identifier = argv[i + 1];
  }
  if (address.empty()) {
    std::fprintf(stderr, "usage: %s --url <address> [--identifier <name>]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  const std::string data = folder("XDG_DATA_HOME", "/.local/share", identifier);
  const std::string cache = folder("XDG_CACHE_HOME", "/.cache", identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  const char* sandbox = std::getenv("DESK_FLOOR_SANDBOX");
  // Before the context's first web process:
  // https://webkitgtk.org/reference/webkit2gtk/stable/method.WebContext.set_sandbox_enabled.html
  if (sandbox && std::string_view(sandbox) == "1") webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bench", on_bench_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  if (shell_setting("languages")) {
    const gchar* const* names = g_get_language_names();
    const gchar* languages[] = {names[0], nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
  }
  if (shell_setting("signals")) {
    g_signal_connect(context, "download-started", G_CALLBACK(ignore_download), nullptr);
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(no_notification_answers), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = nullptr;
  if (shell_setting("policies")) {
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "website-policies", policies, nullptr));
    g_object_unref(policies);
  } else {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  }
  if (shell_setting("settings")) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(view), settings);
    g_object_unref(settings);
  }
  if (shell_setting("signals")) {
    g_signal_connect(view, "create", G_CALLBACK(no_new_view), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(leave_decision), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(ignore_view), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(ignore_load), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(ignore_termination), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(leave_to_engine), nullptr);
  }
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_bench_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vorlena");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  if (shell_setting("overlay")) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), view);
    GtkWidget* bar = gtk_revealer_new();  // a hidden bar above the page, as the find bar is
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(bar), gtk_search_entry_new());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    gtk_container_add(GTK_CONTAINER(window), overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window), view);
  }
  if (shell_setting("focus")) gtk_widget_grab_focus(view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(manager);
  return 0;
}
