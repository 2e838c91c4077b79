#include "bridge/page_bridge.h"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "0123456789abcdefghij";

std::string text_of(const engine::ResponseBody& body) { return std::string(body.begin(), body.end()); }

// A core whose dispatcher answers every command with a large JSON object from
// a worker thread, and hands the channel fetch to the channel group.
class ShellCoreTest : public ::testing::Test {
 protected:
  const std::string large_object = "{\"rows\":\"" + std::string(10000, 'r') + "\"}";
  std::vector<std::thread> workers;
  std::shared_ptr<testing::RecordingWebViewHandle> webview = std::make_shared<testing::RecordingWebViewHandle>();
  PageBridge core{std::string(kKey),
                  [this](std::shared_ptr<engine::WebViewHandle> view, InvocationRequest call, Responder respond) {
                    if (call.command == kChannelFetchCommand) {
                      CommandCall fetch{"fetch", std::move(call), std::move(view), {}, std::move(respond)};
                      ASSERT_TRUE(core.channel_group()->handle(fetch));
                      return;
                    }
                    workers.emplace_back([respond = std::move(respond), this] { respond(ReplyJson{large_object}); });
                  },
                  [](std::string_view) {}};

  void TearDown() override {
    for (auto& worker : workers) worker.join();
  }

  engine::SchemeResponse fetch(std::string data_id) {
    engine::SchemeRequest request{"POST",
                                  "ipc://localhost/plugin%3A__DESK_CHANNEL__%7Cfetch",
                                  {{"Content-Type", "application/json"},
                                   {"Desk-Invoke-Key", std::string(kKey)},
                                   {"Origin", "https://app.vorlena.com"},
                                   {"Desk-Callback", "5"},
                                   {"Desk-Error", "6"},
                                   {"Desk-Channel-Id", std::move(data_id)}},
                                  {'n', 'u', 'l', 'l'}};
    std::promise<engine::SchemeResponse> answer;
    EXPECT_EQ(
        core.handle_ipc_request(request, webview, [&](engine::SchemeResponse r) { answer.set_value(std::move(r)); }),
        Delivery::WillReply);
    return answer.get_future().get();
  }
};

TEST_F(ShellCoreTest, LargePostedReplyTravelsThroughTheQueueAndIsFetchedOnceOverTheScheme) {
  const json message = {{"cmd", "plugin:fs|read"},
                        {"callback", 1},
                        {"error", 2},
                        {"payload", json::object()},
                        {"__DESK_INVOKE_KEY__", kKey}};
  core.handle_posted_message(message.dump(), "https://app.vorlena.com/", webview);
  for (auto& worker : workers) worker.join();
  workers.clear();
  ASSERT_EQ(webview->scripts().size(), 1u);
  EXPECT_THAT(webview->scripts()[0], ::testing::HasSubstr("'Desk-Channel-Id': '0'"));

  const auto first = fetch("0");
  EXPECT_EQ(first.headers.find("Desk-Response"), "ok");
  EXPECT_EQ(text_of(first.body), large_object);

  const auto again = fetch("0");
  EXPECT_EQ(again.headers.find("Desk-Response"), "error");
  EXPECT_EQ(text_of(again.body), "\"data not found\"");
}

TEST_F(ShellCoreTest, PostedFetchIsAnsweredByCallbackScriptNeverThroughAnotherChannel) {
  const auto data_id = core.channel_data()->push(ReplyJson{large_object});
  const json message = {{"cmd", kChannelFetchCommand},
                        {"callback", 1},
                        {"error", 2},
                        {"payload", nullptr},
                        {"options", {{"headers", {{"Desk-Channel-Id", std::to_string(data_id)}}}}},
                        {"__DESK_INVOKE_KEY__", kKey}};
  core.handle_posted_message(message.dump(), "https://app.vorlena.com/", webview);
  EXPECT_EQ(webview->scripts(),
            std::vector<std::string>{"window.__DESK_INTERNALS__.runCallback(1, " + large_object + ")"});
  EXPECT_EQ(core.channel_data()->size(), 0u);
}

}  // namespace
}  // namespace vorlena::bridge
