#include "platform/gtk/webkit/webkit_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/webkit/webkit_workarounds.h"

namespace vorlena::platform::gtk {
namespace {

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

constexpr std::string_view kContentType = "Content-Type";

void finish(WebKitURISchemeRequest* request, engine::SchemeResponse response) {
  const auto size = static_cast<gint64>(response.body.size());
  g_autoptr(GBytes) bytes = adopt_body(std::move(response.body));
  auto stream = adopt_ref(g_memory_input_stream_new_from_bytes(bytes));
  auto answer = adopt_ref(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::optional<std::string_view> content_type;  // the first, as a search of the map would find it
  for (const auto& [name, value] : response.headers.fields()) {
    soup_message_headers_append(headers, name.data(), value.data());  // each ends at a NUL in the map
    if (!content_type && engine::equals_ignoring_ascii_case(name, kContentType)) {
      content_type = value;
    }
  }
  if (content_type) set_response_media_type(answer.get(), *content_type);
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// Writes the answer to a request once; UI thread.
void answer(PendingRequest& pending, engine::SchemeResponse response) {
  if (pending.answered) return;
  pending.answered = true;
  finish(pending.request, std::move(response));
  g_object_unref(pending.request);
}

constexpr std::size_t kUsualRequestHeaders = 12;
constexpr std::size_t kUsualRequestHeaderBytes = 1024;

constexpr std::string_view kContentLength = "Content-Length";

// The request's header fields, and the first Content-Length among them,
// picked up in the same pass.
engine::HeaderMap request_headers(WebKitURISchemeRequest* request, std::optional<std::string_view>& content_length) {
  engine::HeaderMap map;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return map;
  // A page bridge call arrives with about ten fields in well under 1 KiB
  // (a larger block grows the map's text by doubling).
  map.reserve(kUsualRequestHeaders, kUsualRequestHeaderBytes);
  SoupMessageHeadersIter iter;
  const char* name = nullptr;
  const char* value = nullptr;
  soup_message_headers_iter_init(&iter, headers);
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    const std::string_view field(name);
    map.append(field, value);
    if (!content_length && engine::equals_ignoring_ascii_case(field, kContentLength)) {
      content_length = std::string_view(value);  // the engine's text, alive as long as the request
    }
  }
  return map;
}

// A request body read to its end straight into the request's own buffer.
// The view's handler is borrowed while the body is read in the engine's
// callback, and copied only when the read has to wait (the view may be gone
// when the rest arrives).
struct BodyRead {
  engine::SchemeRequest request;
  const engine::SchemeHandler* borrowed;
  engine::SchemeHandler handler;
  engine::SchemeResponder responder;
  GObjectRef<GInputStream> stream;
  std::size_t filled = 0;

  BodyRead(engine::SchemeRequest r, const engine::SchemeHandler& h, engine::SchemeResponder s,
           GObjectRef<GInputStream> in)
      : request(std::move(r)), borrowed(&h), responder(std::move(s)), stream(std::move(in)) {}

  const engine::SchemeHandler& current_handler() const { return borrowed ? *borrowed : handler; }
  void keep_handler() {
    if (borrowed) handler = *std::exchange(borrowed, nullptr);
  }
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
  read->current_handler()(std::move(read->request), std::move(read->responder));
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
  read->keep_handler();
  engine::Bytes& body = read->request.body;
  BodyRead* waiting = read.release();
  g_input_stream_read_async(waiting->stream.get(), body.data() + waiting->filled, body.size() - waiting->filled,
                            G_PRIORITY_DEFAULT, nullptr, &on_body_chunk, waiting);
}

// The length the request declares, when it is a plain number.
std::size_t declared_length(const std::optional<std::string_view>& value) {
  if (!value || value->empty() || value->size() > 12) return 0;
  std::size_t length = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return 0;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return length;
}

}  // namespace

void serve_scheme_request(WebKitURISchemeRequest* request, engine::SchemeHandler* handler) {
  if (!handler) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for this scheme");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }

  auto pending = std::make_shared<PendingRequest>(request);
  engine::SchemeResponder responder = [pending](engine::SchemeResponse response) {
    // Most answers are written on the UI thread itself, inside the request's
    // own callback: those go straight to the engine, as run_on_ui_thread would
    // run them, without a task made for them.
    if (g_main_context_is_owner(g_main_context_default())) return answer(*pending, std::move(response));
    run_on_ui_thread(
        [pending, response = std::move(response)]() mutable { answer(*pending, std::move(response)); });
  };

  engine::SchemeRequest scheme_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  scheme_request.method = method ? method : "GET";
  scheme_request.url = webkit_uri_scheme_request_get_uri(request);  // percent-encoding kept as the engine gives it
  std::optional<std::string_view> content_length;
  scheme_request.headers = request_headers(request, content_length);

  auto body = adopt_ref(webkit_uri_scheme_request_get_http_body(request));
  if (!body) {
    (*handler)(std::move(scheme_request), std::move(responder));
    return;
  }
  // Bodies are read to the end without blocking the UI thread, whatever their
  // size; one more byte than declared lets the end show at once.
  const std::size_t declared = std::min(declared_length(content_length), kLargestDeclaredBody);
  if (declared) scheme_request.body.resize(declared + 1);
  continue_body_read(
      std::make_unique<BodyRead>(std::move(scheme_request), *handler, std::move(responder), std::move(body)));
}

}  // namespace vorlena::platform::gtk
