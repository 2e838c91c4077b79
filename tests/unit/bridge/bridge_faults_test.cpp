// Hostile and broken input at the page bridge, through the core as the
// platform layers drive it: bad UTF-8 and control bytes wherever a page puts
// text, huge bodies, callback ids at the 32-bit edges, web views that go away
// mid-call, and the key never leaking to the diagnostics.
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"
#include "bridge/transport/key_check.h"
#include "base/utf8.h"
#include "bridge/page_bridge.h"

namespace vorlena::bridge {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kPage = "desk://localhost/index.html";

std::string text_of(const engine::ResponseBody& body) { return std::string(body.begin(), body.end()); }

engine::SchemeRequest ipc_call(std::string content_type = "application/json", engine::Bytes body = {'{', '}'}) {
  return engine::SchemeRequest{"POST",
                               "ipc://localhost/plugin%3Awindow%7Cset_title",
                               {{"Content-Type", std::move(content_type)},
                                {"Desk-Invoke-Key", std::string(kKey)},
                                {"Origin", "https://app.vorlena.com"},
                                {"Desk-Callback", "11"},
                                {"Desk-Error", "12"}},
                               std::move(body)};
}

json posted_call() {
  return {{"cmd", "plugin:window|set_title"},
          {"callback", 11},
          {"error", 12},
          {"payload", {{"title", "x"}}},
          {"options", json::object()},
          {"__DESK_INVOKE_KEY__", kKey}};
}

// A core whose dispatcher records each call and keeps its responder; tests
// answer when they choose, from the thread they choose.
class BridgeFaults : public ::testing::Test {
 protected:
  std::vector<InvocationRequest> calls;
  std::vector<Responder> responders;
  std::vector<std::string> log_lines;
  std::shared_ptr<testing::RecordingWebViewHandle> webview = std::make_shared<testing::RecordingWebViewHandle>();
  PageBridge core{std::string(kKey),
                  [this](std::shared_ptr<engine::WebViewHandle>, InvocationRequest call, Responder respond) {
                    calls.push_back(std::move(call));
                    responders.push_back(std::move(respond));
                  },
                  [this](std::string_view line) { log_lines.emplace_back(line); }};

  // Every scheme answer, in the order they came.
  std::vector<engine::SchemeResponse> answers;

  // The immediate answer to a scheme request, if any.
  std::optional<engine::SchemeResponse> send(engine::SchemeRequest request) {
    const std::size_t before = answers.size();
    core.handle_ipc_request(std::move(request), webview,
                            [this](engine::SchemeResponse r) { answers.push_back(std::move(r)); });
    if (answers.size() == before) return std::nullopt;
    return answers.back();
  }
};

TEST_F(BridgeFaults, MalformedUtf8InEveryTextPositionNeverReachesAScriptOrLogLine) {
  // Raw bytes in the command key of the URL are repaired, not passed on.
  auto request = ipc_call();
  request.url =
      "ipc://localhost/plugin:window|set_\xff\xfe"
      "title";
  EXPECT_FALSE(send(request));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(base::is_valid_utf8(calls[0].command)) << calls[0].command;
  EXPECT_THAT(calls[0].command, HasSubstr("\xef\xbf\xbd"));

  // A JSON body holding bad UTF-8 is refused by the parser with a 500.
  const std::string bad_json = "{\"title\":\"a\xc3\x28\"}";
  const auto refused = send(ipc_call("application/json", engine::Bytes(bad_json.begin(), bad_json.end())));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(calls.size(), 1u);

  // Header values outside visible ASCII are not strings to the bridge.
  for (const char* header : {"Desk-Invoke-Key", "Origin", "Desk-Callback", "Desk-Error"}) {
    auto bad_header = ipc_call();
    bad_header.headers.set(header, "\xe2\x82");
    const auto answer = send(bad_header);
    ASSERT_TRUE(answer) << header;
    EXPECT_EQ(answer->status, 500) << header;
    EXPECT_THAT(text_of(answer->body), HasSubstr("must be a string")) << header;
  }
  EXPECT_EQ(calls.size(), 1u);

  // Posted texts and document URLs with bad UTF-8: each gets one console
  // error in valid UTF-8, nothing is dispatched.
  std::string with_bad_title = posted_call().dump();
  with_bad_title.replace(with_bad_title.find("\"x\""), 3, "\"\xff\"");
  const std::vector<std::pair<std::string, std::string>> posted = {
      {with_bad_title, std::string(kPage)},
      {"\xff\xfe{", std::string(kPage)},
      {posted_call().dump(), "https://a\xff.example/"},
  };
  for (const auto& [text, page] : posted) {
    core.handle_posted_message(text, page, webview);
  }
  const auto scripts = webview->scripts();
  ASSERT_EQ(scripts.size(), posted.size());
  for (const auto& script : scripts) {
    EXPECT_TRUE(script.starts_with("console.error(")) << script;
    EXPECT_TRUE(base::is_valid_utf8(script)) << script;
  }
  EXPECT_EQ(calls.size(), 1u);

  // A wrong key with bad UTF-8 is logged on one line in valid UTF-8.
  check_invocation_key(kKey, "\xff\n\xc3", [&](std::string_view line) { log_lines.emplace_back(line); });
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_TRUE(base::is_valid_utf8(log_lines[0]));
  EXPECT_EQ(log_lines[0].find('\n'), std::string::npos);

  // A reply whose error value holds bad UTF-8 still reaches the page, in
  // valid UTF-8, over either transport.
  const std::size_t before = answers.size();
  responders[0](ReplyError{json("bad \xff")});
  ASSERT_EQ(answers.size(), before + 1);
  EXPECT_EQ(answers.back().headers.find("Desk-Response"), "error");
  EXPECT_TRUE(base::is_valid_utf8(text_of(answers.back().body))) << text_of(answers.back().body);
  core.handle_posted_message(posted_call().dump(), kPage, webview);
  ASSERT_EQ(responders.size(), 2u);
  responders[1](ReplyError{json("bad \xff")});
  EXPECT_TRUE(base::is_valid_utf8(webview->scripts().back())) << webview->scripts().back();
}

TEST_F(BridgeFaults, HeaderValuesWithControlBytesAreRefusedBeforeDispatch) {
  for (const char* header : {"Desk-Invoke-Key", "Origin", "Desk-Callback", "Desk-Error"}) {
    for (std::string control : {std::string("\r\n"), std::string(1, '\0'), std::string("\x1b"), std::string("\x7f")}) {
      auto request = ipc_call();
      const std::string good(*request.headers.find(header));
      request.headers.set(header, good + control + "Injected: 1");
      const auto answer = send(request);
      ASSERT_TRUE(answer) << header;
      EXPECT_EQ(answer->status, 500) << header;
      EXPECT_THAT(text_of(answer->body), HasSubstr("must be a string")) << header;
      // The refusal itself carries only the scheme's fixed headers.
      for (const auto& [name, value] : answer->headers.fields()) {
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
      }
    }
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log_lines.empty());

  // Other headers pass to the command as they came; control bytes in the
  // channel id make the fetch fail cleanly.
  const auto id = core.channel_data()->push(ReplyJson{"[1]"});
  engine::HeaderMap headers{{std::string(kChannelIdHeader), std::to_string(id) + "\r\n"}};
  EXPECT_EQ(fetch_channel_data(*core.channel_data(), headers), error_reply("missing channel id header"));
  EXPECT_EQ(core.channel_data()->size(), 1u);
}

TEST_F(BridgeFaults, A64MiBRequestBodyArrivesWholeAndItsReplyGoesBackWhole) {
  constexpr std::size_t k64MiB = std::size_t{64} << 20;
  engine::Bytes body(k64MiB);
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<std::uint8_t>(i * 31);
  body.back() = 0xAB;

  std::promise<engine::SchemeResponse> answer;
  core.handle_ipc_request(ipc_call("application/octet-stream", body), webview,
                          [&](engine::SchemeResponse r) { answer.set_value(std::move(r)); });
  ASSERT_EQ(calls.size(), 1u);
  const auto* received = std::get_if<engine::Bytes>(&calls[0].body);
  ASSERT_NE(received, nullptr);
  EXPECT_TRUE(*received == body);

  std::thread([respond = responders[0], body] { respond(ReplyBytes{body}); }).join();
  const auto response = answer.get_future().get();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.find("Desk-Response"), "ok");
  EXPECT_TRUE(response.body == body);

  // The same size as one JSON string argument.
  std::string text = "{\"data\":\"" + std::string(k64MiB, 'a') + "\"}";
  EXPECT_FALSE(send(ipc_call("application/json", engine::Bytes(text.begin(), text.end()))));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<json>(calls[1].body)["data"].get_ref<const std::string&>().size(), k64MiB);
}

TEST_F(BridgeFaults, CallbackIdsAtThe32BitLimitsAreEchoedOnBothTransports) {
  struct Case {
    std::string callback, error;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"4294967295", "0", true},
      {"0", "4294967295", true},
      {"+4294967295", "1", true},
      {"4294967296", "0", false},
      {"0", "18446744073709551616", false},
      {"-0", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callback + " / " + c.error);
    calls.clear();
    auto request = ipc_call();
    request.headers.set("Desk-Callback", c.callback);
    request.headers.set("Desk-Error", c.error);
    const auto answer = send(request);
    EXPECT_EQ(!answer.has_value(), c.accepted);
    if (c.accepted) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(std::to_string(calls[0].callback), c.callback.substr(c.callback[0] == '+'));
      EXPECT_EQ(std::to_string(calls[0].error), c.error);
    }
  }

  // A posted call at the top id gets its reply on that id, never a wrapped one.
  json message = posted_call();
  message["callback"] = 4294967295u;
  message["error"] = 0;
  core.handle_posted_message(message.dump(), kPage, webview);
  responders.back()(ReplyJson{"\"done\""});
  const auto script = webview->scripts().back();
  EXPECT_THAT(script, HasSubstr("runCallback(4294967295,"));
}

TEST_F(BridgeFaults, RepliesForAWebviewThatIsGoneAreDroppedAndQueueNothing) {
  core.handle_posted_message(posted_call().dump(), kPage, webview);
  ASSERT_EQ(responders.size(), 1u);
  std::weak_ptr<testing::RecordingWebViewHandle> weak = webview;
  webview.reset();
  ASSERT_TRUE(weak.expired());
  // Large enough that a live web view would fetch it through the queue.
  std::thread([respond = responders[0]] { respond(ReplyJson{"[\"" + std::string(100000, 'z') + "\"]"}); }).join();
  EXPECT_EQ(core.channel_data()->size(), 0u);
}

TEST_F(BridgeFaults, APostedMessageAfterItsWebviewIsGoneIsIgnored) {
  for (const std::string& text : {posted_call().dump(), std::string("not json")}) {
    core.handle_posted_message(text, kPage, nullptr);
  }
  auto wrong_key = posted_call();
  wrong_key["__DESK_INVOKE_KEY__"] = "wrong";
  core.handle_posted_message(wrong_key.dump(), kPage, nullptr);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log_lines.empty());
}

TEST(InvocationKeySecrecy, TheWrongKeyLineOnStderrNamesTheValueReceivedAndNeverTheKey) {
  auto webview = std::make_shared<testing::RecordingWebViewHandle>();
  // Wrong keys that share most of their bytes with the real one.
  const std::vector<std::string> wrong = {std::string(kKey.substr(0, kKey.size() - 1)) + "J", std::string(kKey) + "x",
                                          std::string(kKey.substr(1)), "guess"};
  for (const auto& key : wrong) {
    // A bridge per key: each writes its lines within the stream's rate.
    PageBridge core(std::string(kKey),
                    [](std::shared_ptr<engine::WebViewHandle>, InvocationRequest, Responder) { FAIL(); });
    ::testing::internal::CaptureStderr();
    auto request = ipc_call();
    request.headers.set("Desk-Invoke-Key", key);
    EXPECT_EQ(core.handle_ipc_request(request, webview, [](engine::SchemeResponse) { FAIL(); }), Delivery::Dropped);
    auto message = posted_call();
    message["__DESK_INVOKE_KEY__"] = key;
    core.handle_posted_message(message.dump(), kPage, webview);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "vorlena: dropped a page call carrying a wrong __DESK_INVOKE_KEY__: \"" + key + "\"\n";
    EXPECT_EQ(err, line + line);
    // Only the wrong key itself may contain the real one (as its prefix).
    std::string without_received = err;
    for (auto at = without_received.find(key); at != std::string::npos; at = without_received.find(key)) {
      without_received.erase(at, key.size());
    }
    EXPECT_THAT(without_received, Not(HasSubstr(std::string(kKey))));
  }
  EXPECT_TRUE(webview->scripts().empty());
}

TEST(InvocationKeySecrecy, KeysCompareEqualOnlyWhenEveryByteAndTheLengthMatch) {
  const std::string key(kKey);
  struct Case {
    std::string received;
    bool equal;
  };
  const std::vector<Case> cases = {
      {key, true},
      {"X" + key.substr(1), false},
      {key.substr(0, key.size() - 1) + "X", false},
      {key.substr(0, key.size() - 1), false},
      {key + std::string(1, '\0'), false},
      {"", false},
      {std::string(key.size(), '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(invocation_keys_equal(key, c.received), c.equal) << c.received;
  EXPECT_TRUE(invocation_keys_equal("", ""));
  EXPECT_FALSE(invocation_keys_equal("", "a"));
}

}  // namespace
}  // namespace vorlena::bridge
