// The whole core as the platform layers drive it, both transports: arbitrary
// scheme requests (method, URL, headers, body) and posted texts (from any
// document URL) go through PageBridge with the key check, dispatch and replies
// written from the request's own bytes. Every call is answered once or, with a
// wrong key, dropped with one log line that never holds the run's key; every
// body queued for a channel fetch is fetched back over the scheme, once.
// (The parsers alone have targets of their own: ipc_scheme, message.)
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_bridge.h"

namespace {

using namespace vorlena;
using namespace vorlena::bridge;
using namespace vorlena::engine;

constexpr std::string_view kKey = "fuzz-key-0123456789";

void check(bool condition) {
  if (!condition) std::abort();
}

class CountingWebview : public WebViewHandle {
 public:
  std::string label() const override { return "main"; }
  std::shared_ptr<Window> window() const override { return nullptr; }
  void evaluate_script(std::string script) override {
    // A raw line break would split the statement the engine evaluates.
    check(script.find('\n') == std::string::npos);
    ++scripts;
  }
  int scripts = 0;
};

// Splits the input at 0xFF bytes: method, URL, then "name:value" header lines
// up to an empty field, then the body (which may hold 0xFF itself).
SchemeRequest request_from(std::string_view input) {
  std::vector<std::string_view> fields;
  while (fields.size() < 40) {
    const auto cut = input.find('\xff');
    if (cut == std::string_view::npos) break;
    fields.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  SchemeRequest request;
  std::size_t i = 0;
  if (i < fields.size()) request.method = std::string(fields[i++]);
  if (i < fields.size()) request.url = std::string(fields[i++]);
  for (; i < fields.size() && !fields[i].empty(); ++i) {
    const auto field = fields[i];
    const auto colon = field.find(':');
    std::string name(field.substr(0, colon));
    // Short names stand for the headers the scheme reads, so the fuzzer
    // reaches past the first checks without guessing their spelling.
    if (name == "k") name = std::string(kInvokeKeyHeader);
    if (name == "c") name = std::string(kCallbackHeader);
    if (name == "e") name = std::string(kErrorHeader);
    if (name == "t") name = "Content-Type";
    if (name == "o") name = "Origin";
    if (name == "K" && colon == std::string_view::npos) {
      request.headers.append(std::string(kInvokeKeyHeader), std::string(kKey));
      continue;
    }
    request.headers.append(std::move(name),
                           colon == std::string_view::npos ? std::string() : std::string(field.substr(colon + 1)));
  }
  request.body.assign(input.begin(), input.end());
  return request;
}

void check_response(const SchemeResponse& response) {
  check(response.status == 200 || response.status == 405 || response.status == 500);
  check(response.headers.find("Access-Control-Allow-Origin") == "*");
}

// "@KEY" in a posted text stands for the run's key so that the fuzzer reaches
// dispatch.
std::string with_key(std::string_view input) {
  std::string text(input);
  for (auto at = text.find("@KEY"); at != std::string::npos; at = text.find("@KEY", at + kKey.size())) {
    text.replace(at, 4, kKey);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool posted = data[0] & 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  int dispatched = 0;
  int lines = 0;
  std::shared_ptr<PageBridge> core;
  auto dispatch = [&](std::shared_ptr<WebViewHandle> view, InvocationRequest call, Responder respond) {
    ++dispatched;
    check(view != nullptr);
    if (call.command == kChannelFetchCommand) {
      CommandCall fetch{"fetch", std::move(call), std::move(view), {}, std::move(respond)};
      check(core->channel_group()->handle(fetch));
      return;
    }
    // Echo the payload back as each kind of reply in turn; containers larger
    // than the direct limit travel through the channel-data queue.
    std::string text;
    if (const auto* json = std::get_if<nlohmann::json>(&call.body)) {
      text = json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      const auto& bytes = std::get<Bytes>(call.body);
      text.assign(bytes.begin(), bytes.end());
    }
    switch (call.callback % 3) {
      case 0: respond(ReplyJson{text}); break;
      case 1: respond(ReplyBytes{Bytes(text.begin(), text.end())}); break;
      default: respond(error_reply(text)); break;
    }
  };
  core = std::make_shared<PageBridge>(std::string(kKey), dispatch, [&](std::string_view line) {
    ++lines;
    check(line.find('\n') == std::string_view::npos);
  });
  auto webview = std::make_shared<CountingWebview>();

  if (posted) {
    std::string document_url = "desk://localhost/index.html";
    std::string_view text = input;
    if (const auto cut = text.find('\xff'); cut != std::string_view::npos && cut < 200) {
      document_url = std::string(text.substr(0, cut));
      text.remove_prefix(cut + 1);
    }
    const std::string message = with_key(text);
    core->handle_posted_message(message, document_url, webview);
    if (lines == 1)
      check(webview->scripts == 0 && dispatched == 0);
    else
      check(lines == 0 && webview->scripts == 1 && dispatched <= 1);
    check(message.find(kKey) != std::string::npos || dispatched == 0);
  } else {
    const SchemeRequest request = request_from(input);
    int answers = 0;
    const auto delivery = core->handle_ipc_request(request, webview, [&](SchemeResponse response) {
      ++answers;
      check_response(response);
    });
    if (delivery == Delivery::Dropped)
      check(answers == 0 && dispatched == 0 && lines == 1);
    else
      check(answers == 1 && dispatched <= 1 && lines == 0);
  }

  // Whatever was queued is fetched back over the scheme, once.
  const auto queued = core->channel_data()->size();
  check(queued <= 1);
  if (queued == 1) {
    bool fetched = false;
    for (std::uint32_t id = 0; id < 4; ++id) {
      SchemeRequest fetch{"POST",
                          "ipc://localhost/plugin%3A__DESK_CHANNEL__%7Cfetch",
                          {{"Content-Type", "application/json"},
                           {std::string(kInvokeKeyHeader), std::string(kKey)},
                           {"Origin", "desk://localhost"},
                           {std::string(kCallbackHeader), "1"},
                           {std::string(kErrorHeader), "2"},
                           {"Desk-Channel-Id", std::to_string(id)}},
                          {}};
      core->handle_ipc_request(fetch, webview, [&](SchemeResponse response) {
        check_response(response);
        if (response.headers.find(kResponseHeader) == "ok") fetched = true;
      });
    }
    check(fetched && core->channel_data()->size() == 0);
  }
  return 0;
}
