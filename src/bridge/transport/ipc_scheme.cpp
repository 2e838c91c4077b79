#include "bridge/transport/ipc_scheme.h"

#include <deque>
#include <optional>

#include "web/media_type.h"
#include "web/percent.h"
#include "bridge/transport/wire_format.h"

namespace vorlena::bridge {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
// Room for the names and values of the scheme's fixed response headers: the
// reply's four, the refusal's and the preflight's three.
constexpr std::size_t kReplyHeaderBytes = 160;
constexpr std::size_t kFixedHeaderBytes = 128;
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kOriginHeader = "Origin";

// The scheme's fixed header sets, one per kind of answer, made once: an
// answer copies its set (two allocations) instead of building it field by
// field. They are never destroyed, so a reply written on another thread
// while the program exits still finds its set.
engine::HeaderMap fixed_headers(std::string_view name, std::string_view value) {
  engine::HeaderMap headers;
  headers.reserve(3, kFixedHeaderBytes);
  headers.append(name, value);
  add_ipc_cors_headers(headers);
  return headers;
}

engine::HeaderMap reply_headers(std::string_view outcome, std::string_view content_type) {
  engine::HeaderMap headers;
  headers.reserve(4, kReplyHeaderBytes);
  headers.append(kResponseHeader, outcome);
  headers.append(kContentType, content_type);
  add_ipc_cors_headers(headers);
  return headers;
}

engine::SchemeResponse plain_text_response(int status, std::string_view text) {
  static const engine::HeaderMap& headers = *new engine::HeaderMap(fixed_headers(kContentType, "text/plain"));
  engine::SchemeResponse response;
  response.status = status;
  response.headers = headers;
  response.body = std::string(text);
  return response;
}

engine::SchemeResponse parse_failure(std::string_view text) { return plain_text_response(500, text); }

// The first '?' or '#' at or after `from`, or also '/' when `slash`: a plain
// loop over the few bytes of a request's URL (the library's find_first_of
// calls memchr once per byte).
std::size_t find_delimiter(std::string_view text, std::size_t from, bool slash) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '?' || c == '#' || (slash && c == '/')) return i;
  }
  return std::string_view::npos;
}

// The path of a URL in its serialised form: after the scheme and authority,
// before the query and fragment.
std::string_view url_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon != std::string_view::npos && find_delimiter(url.substr(0, colon), 0, true) == std::string_view::npos) {
    url.remove_prefix(colon + 1);
  }
  if (url.starts_with("//")) {
    const auto authority_end = find_delimiter(url, 2, true);
    url.remove_prefix(authority_end == std::string_view::npos ? url.size() : authority_end);
  }
  return url.substr(0, find_delimiter(url, 0, false));
}

// A header that must be present and readable as a string.
struct RequiredHeader {
  std::string_view name;
  std::string_view missing_text;
  std::string_view not_string_text;
};

// The fields a call is read from, each the first of its name (names compare
// ignoring ASCII case), found in one pass over the request's fields instead
// of one search per name.
struct CallFields {
  std::optional<std::string_view> content_type, key, origin, callback, error;
};

CallFields find_call_fields(const engine::HeaderMap& headers) {
  CallFields found;
  const auto take = [](std::optional<std::string_view>& slot, std::string_view name, std::string_view wanted,
                       std::string_view value) {
    if (!slot && engine::equals_ignoring_ascii_case(name, wanted)) slot = value;
  };
  for (const auto& [name, value] : headers.fields()) {
    // The five names differ in length: one comparison per field at most.
    switch (name.size()) {
      case kContentType.size(): take(found.content_type, name, kContentType, value); break;
      case kInvokeKeyHeader.size(): take(found.key, name, kInvokeKeyHeader, value); break;
      case kOriginHeader.size(): take(found.origin, name, kOriginHeader, value); break;
      case kCallbackHeader.size(): take(found.callback, name, kCallbackHeader, value); break;
      case kErrorHeader.size(): take(found.error, name, kErrorHeader, value); break;
      default: break;
    }
  }
  return found;
}

Result<std::string_view> read_header(const std::optional<std::string_view>& value, const RequiredHeader& header) {
  if (!value) return Error{std::string(header.missing_text)};
  if (!is_header_string(*value)) return Error{std::string(header.not_string_text)};
  return *value;
}

Result<std::uint32_t> read_callback_header(const std::optional<std::string_view>& field, const RequiredHeader& header,
                                           std::string_view not_numeric_text) {
  auto value = read_header(field, header);
  if (!value) return value.error();
  if (auto id = parse_u32_decimal(*value)) return *id;
  return Error{std::string(not_numeric_text)};
}

bool is_exactly(const web::MediaType& type, std::string_view essence) {
  return !type.has_parameters() && engine::equals_ignoring_ascii_case(type.essence(), essence);
}

// What a request body holds, by the media type the request declares.
enum class BodyKind { Bytes, Json, Other };

// The media type a request declares, read as a body kind; a missing or
// unreadable header counts as bytes. The page bridge sends one of the two
// types exactly, and those need no parse.
Result<BodyKind> read_body_kind(const std::optional<std::string_view>& value, std::string_view& as_received) {
  as_received = (value && is_header_string(*value)) ? *value : kOctetStream;
  if (as_received == kJson) return BodyKind::Json;
  if (as_received == kOctetStream) return BodyKind::Bytes;
  auto type = web::MediaType::parse(as_received);
  if (!type) return Error{"unknown content type"};
  if (is_exactly(*type, kOctetStream)) return BodyKind::Bytes;
  if (is_exactly(*type, kJson)) return BodyKind::Json;
  return BodyKind::Other;
}

Result<InvocationBody> read_body(BodyKind kind, std::string_view as_received, engine::Bytes body) {
  if (kind == BodyKind::Bytes) return InvocationBody(std::move(body));
  if (kind == BodyKind::Json) {
    if (body.empty()) return InvocationBody(nlohmann::json::object());
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (auto plain = read_plain_json(text)) return InvocationBody(std::move(*plain));
    try {
      return InvocationBody(nlohmann::json::parse(body.begin(), body.end()));
    } catch (const nlohmann::json::exception& e) {
      return Error{e.what()};
    }
  }
  return Error{"content type " + std::string(as_received) + " is not implemented"};
}

constexpr RequiredHeader kKey{kInvokeKeyHeader, "missing Desk-Invoke-Key header",
                              "Desk invoke key header value must be a string"};
constexpr RequiredHeader kOrigin{kOriginHeader, "missing Origin header", "Origin header value must be a string"};
constexpr RequiredHeader kCallback{kCallbackHeader, "missing Desk-Callback header",
                                   "Desk callback header value must be a string"};
constexpr RequiredHeader kError{kErrorHeader, "missing Desk-Error header", "Desk error header value must be a string"};

}  // namespace

void add_ipc_cors_headers(engine::HeaderMap& headers) {
  headers.append("Access-Control-Allow-Origin", "*");
  headers.append("Access-Control-Expose-Headers", kResponseHeader);
}

std::string command_key_from_url(std::string_view url) {
  std::string_view path = url_path(url);
  if (!path.empty()) path.remove_prefix(1);
  return web::percent_decode_utf8(path);
}

IpcRequestOutcome parse_ipc_request(engine::SchemeRequest request, WebviewPresence webview, AddressCache* origins) {
  if (request.method == "OPTIONS") {
    static const engine::HeaderMap& preflight =
        *new engine::HeaderMap(fixed_headers("Access-Control-Allow-Headers", "*"));
    engine::SchemeResponse response;
    response.headers = preflight;
    return response;
  }
  if (request.method != "POST") return plain_text_response(405, "only POST and OPTIONS are allowed");
  if (webview == WebviewPresence::Gone) return plain_text_response(500, "failed to acquire webview reference");

  IpcCall parsed;
  InvocationRequest& call = parsed.request;
  call.command = command_key_from_url(request.url);

  const CallFields fields = find_call_fields(request.headers);
  std::string_view content_type_text;
  auto body_kind = read_body_kind(fields.content_type, content_type_text);
  if (!body_kind) return parse_failure(body_kind.error().message);

  auto key = read_header(fields.key, kKey);
  if (!key) return parse_failure(key.error().message);
  parsed.key = *key;

  auto origin = read_header(fields.origin, kOrigin);
  if (!origin) return parse_failure(origin.error().message);
  auto page_url = origins ? origins->parse(*origin) : shared_url(*origin);
  if (!page_url) return parse_failure("Origin header is not a valid URL");
  call.page_url = std::move(page_url);

  auto callback =
      read_callback_header(fields.callback, kCallback, "Desk callback header value must be a numeric string");
  if (!callback) return parse_failure(callback.error().message);
  call.callback = *callback;

  auto error = read_callback_header(fields.error, kError, "Desk error header value must be a numeric string");
  if (!error) return parse_failure(error.error().message);
  call.error = *error;

  auto body = read_body(*body_kind, content_type_text, std::move(request.body));
  if (!body) return parse_failure(body.error().message);
  call.body = std::move(*body);

  // The key's view goes with the headers' bytes, which the move leaves in place.
  call.headers = std::move(request.headers);
  return parsed;
}

engine::SchemeResponse ipc_reply_response(InvocationReply reply) {
  static const engine::HeaderMap& ok_json = *new engine::HeaderMap(reply_headers("ok", kJson));
  static const engine::HeaderMap& ok_bytes = *new engine::HeaderMap(reply_headers("ok", kOctetStream));
  static const engine::HeaderMap& failed = *new engine::HeaderMap(reply_headers("error", kJson));
  engine::SchemeResponse response;
  if (auto* json = std::get_if<ReplyJson>(&reply)) {
    response.headers = ok_json;
    response.body = std::move(json->text);
  } else if (auto* bytes = std::get_if<ReplyBytes>(&reply)) {
    response.headers = ok_bytes;
    response.body = std::move(bytes->bytes);
  } else {
    response.headers = failed;
    auto text = to_json_text(std::get<ReplyError>(reply).value);
    // A value the writer cannot serialise still fails the call, with the
    // writer's text, rather than leaving the page waiting.
    response.body = text ? std::move(*text) : json_quote(text.error().message);
  }
  return response;
}

// What the handler shares with the parses in flight.
struct IpcSchemeHandler::State {
  // One call waiting for its turn: its outcome once parsed.
  struct Waiting {
    std::optional<IpcRequestOutcome> outcome;
    std::weak_ptr<engine::WebViewHandle> webview;
    SchemeCompletion complete;
  };

  std::string key;
  InvocationDispatch dispatch;
  LogSink log;
  BodyParsing parsing;
  std::deque<std::shared_ptr<Waiting>> waiting;  // in arrival order; the handler's thread only
  AddressCache origins;

  Delivery answer(IpcRequestOutcome outcome, std::shared_ptr<engine::WebViewHandle> owner, SchemeCompletion complete) {
    if (auto* response = std::get_if<engine::SchemeResponse>(&outcome)) {
      complete(std::move(*response));
      return Delivery::WillReply;
    }
    auto& call = std::get<IpcCall>(outcome);
    if (check_invocation_key(key, call.key, log) == KeyVerdict::Drop) return Delivery::Dropped;
    if (!owner) {  // gone while the call waited
      complete(plain_text_response(500, "failed to acquire webview reference"));
      return Delivery::WillReply;
    }
    Responder respond = [complete = std::move(complete)](InvocationReply reply) {
      complete(ipc_reply_response(std::move(reply)));
    };
    dispatch(std::move(owner), std::move(call.request), std::move(respond));
    return Delivery::WillReply;
  }

  // Answers the waiting calls from the front, as far as they are parsed.
  void drain() {
    while (!waiting.empty() && waiting.front()->outcome) {
      std::shared_ptr<Waiting> next = std::move(waiting.front());
      waiting.pop_front();
      answer(std::move(*next->outcome), next->webview.lock(), std::move(next->complete));
    }
  }

  bool parses_in_background(const engine::SchemeRequest& request) const {
    if (!parsing.background || !parsing.back || request.method != "POST" || request.body.size() < parsing.threshold) {
      return false;
    }
    const auto type = request.headers.find("Content-Type");
    return type && type->find("json") != std::string_view::npos;
  }
};

IpcSchemeHandler::IpcSchemeHandler(std::string key, InvocationDispatch dispatch, LogSink log, BodyParsing parsing)
    : state_(std::make_shared<State>()) {
  state_->key = std::move(key);
  state_->dispatch = std::move(dispatch);
  state_->log = std::move(log);
  state_->parsing = std::move(parsing);
}

Delivery IpcSchemeHandler::handle(engine::SchemeRequest request, const std::weak_ptr<engine::WebViewHandle>& webview,
                                  SchemeCompletion complete) {
  auto owner = webview.lock();
  const WebviewPresence presence = owner ? WebviewPresence::Alive : WebviewPresence::Gone;
  const bool background = state_->parses_in_background(request);
  if (!background && state_->waiting.empty()) {
    return state_->answer(parse_ipc_request(std::move(request), presence, &state_->origins), std::move(owner),
                          std::move(complete));
  }
  auto waiting = std::make_shared<State::Waiting>();
  waiting->webview = webview;
  waiting->complete = std::move(complete);
  state_->waiting.push_back(waiting);
  if (!background) {
    waiting->outcome =
        parse_ipc_request(std::move(request), presence, &state_->origins);  // small: parsed now, answered in turn
    return Delivery::WillReply;
  }
  // The request travels by shared pointer: a task is never copied with its body.
  auto held = std::make_shared<engine::SchemeRequest>(std::move(request));
  std::weak_ptr<State> weak = state_;
  TaskPost back = state_->parsing.back;
  state_->parsing.background([held, presence, waiting, weak, back] {
    auto outcome = std::make_shared<IpcRequestOutcome>(parse_ipc_request(std::move(*held), presence));
    back([outcome, waiting, weak] {
      waiting->outcome = std::move(*outcome);
      if (auto state = weak.lock()) state->drain();
    });
  });
  return Delivery::WillReply;
}

}  // namespace vorlena::bridge
