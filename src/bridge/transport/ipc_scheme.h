// The `ipc` custom scheme: the page bridge's scheme transport. Requests come
// in as plain records, responses go out as plain records; the key check and
// dispatch happen between the two (see bridge/page_bridge.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine/scheme_records.h"
#include "bridge/invocation.h"
#include "bridge/transport/address_cache.h"
#include "bridge/transport/key_check.h"
#include "engine/handles.h"

namespace vorlena::bridge {

inline constexpr std::string_view kInvokeKeyHeader = "Desk-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Desk-Callback";
inline constexpr std::string_view kErrorHeader = "Desk-Error";
inline constexpr std::string_view kResponseHeader = "Desk-Response";

// Whether the web view that owns the scheme handler still exists.
enum class WebviewPresence { Alive, Gone };

// One call of the `ipc` scheme after parsing, with the invocation key it
// carried for the key check alone: a view into the request's headers, which
// stay where they are when the record moves.
struct IpcCall {
  IpcCall() = default;
  IpcCall(IpcCall&&) = default;
  IpcCall& operator=(IpcCall&&) = default;
  // A copy's key would still view the first record's headers.
  IpcCall(const IpcCall&) = delete;
  IpcCall& operator=(const IpcCall&) = delete;

  InvocationRequest request;
  std::string_view key;
};

// What the host does with one request of the `ipc` scheme: answer at once
// (OPTIONS, wrong method, missing web view, any parse failure), or pass the
// parsed call on to the key check.
using IpcRequestOutcome = std::variant<engine::SchemeResponse, IpcCall>;

// Parses one request of the `ipc` scheme in the fixed order of its checks;
// the first failure is the answer. `request.url` is the URL as the handler
// sees it (`ipc://localhost/<URI-component-encoded command key>`). The
// Origin header is parsed through `origins` when given.
IpcRequestOutcome parse_ipc_request(engine::SchemeRequest request, WebviewPresence webview,
                                    AddressCache* origins = nullptr);

// The 200 response that carries a command's reply to the page.
engine::SchemeResponse ipc_reply_response(InvocationReply reply);

// Adds the headers that every response of the `ipc` scheme carries.
void add_ipc_cors_headers(engine::HeaderMap& headers);

// The command key from a request URL: the path without its first character,
// percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::string command_key_from_url(std::string_view url);

// Takes the response to one request; may be called on any thread.
using SchemeCompletion = std::function<void(engine::SchemeResponse)>;

// Whether a request will be answered: a call with a wrong key never is, so
// the platform layer can let go of it.
enum class Delivery { WillReply, Dropped };

// Hands a task to another thread.
using TaskPost = std::function<void(std::function<void()>)>;

// Where large JSON request bodies are parsed: on a background thread, the
// outcome carried back to the thread that handles requests (the UI thread),
// so a page that sends megabytes of JSON does not hold the window. Calls
// still reach the key check and the tables in the order they arrived: a call
// that comes while a larger one before it is parsed waits for it. Without
// both posts every body is parsed where it arrives.
struct BodyParsing {
  TaskPost background;
  TaskPost back;
  std::size_t threshold = 256 * 1024;  // bytes of JSON body parsed in the background
};

class IpcSchemeHandler {
 public:
  IpcSchemeHandler(std::string key, InvocationDispatch dispatch, LogSink log, BodyParsing parsing = {});

  // Handles one request of the `ipc` scheme made by a document of `webview`.
  // `complete` runs once with the response (at once, or later on the thread
  // that replies), or never when the result is Dropped. A call whose body is
  // parsed in the background, or that waits for one, reports WillReply; if
  // its key turns out wrong, `complete` is dropped unrun.
  Delivery handle(engine::SchemeRequest request, const std::weak_ptr<engine::WebViewHandle>& webview,
                  SchemeCompletion complete);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorlena::bridge
