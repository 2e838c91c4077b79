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
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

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
// shell marks a call's answer.
void finish(WebKitURISchemeRequest* request, GBytes* body, const char* content_type, const char* outcome = nullptr) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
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

void on_bench_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with("/plugin")) {
    static GBytes* const refusal = g_bytes_new_static(kRefusal.data(), kRefusal.size());
    return finish(request, refusal, "application/json", "error");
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

void on_bench_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  const std::string_view message = text;
  std::string script;
  if (message.find("\"__DESK_INVOKE_KEY__\"") != std::string_view::npos) {
    const std::size_t error = message.find("\"error\":");
    script = "window.__DESK_INTERNALS__.runCallback(";
    script += std::to_string(error == std::string_view::npos ? 0 : std::strtoul(text + error + 8, nullptr, 10));
    script += ", ";
    script += kRefusal;
    script += ")";
  } else {
    script = "window.__benchReply(";
    script += text;
    script += ")";
  }
  g_free(text);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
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

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_bench_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vorlena");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(manager);
  return 0;
}
