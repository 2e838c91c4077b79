/*
 * Checks both ways a channel value reaches the page: written straight into a callback script, or
 * stored in a ChannelDataQueue while the script carries an id to fetch it by. The first tests
 * compare the generated scripts and the size limits, the next ones drive a Channel against a
 * recording web view, and the last ones redeem queued ids through the fetch command. The queue is
 * what links the two halves: sending fills it, and a fetch removes the entry.
 */
#include "bridge/channels.h"

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using ::testing::HasSubstr;

// Left open after the parenthesis: each expectation appends the callback id, the argument and the
// closing parenthesis.
constexpr std::string_view kRun = "window.__DESK_INTERNALS__.runCallback(";

// The two quotes count toward the size, so 8191 gives 8189 letters. A size below 2 would wrap
// around in the subtraction.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'j') + "\""; }

// The script expected for a queued value. callback_argument is pasted in as a JavaScript
// expression inside the then handler, so it can refer to `response`, the fetched body.
std::string fetch_script(std::string_view callback_argument, std::uint32_t data_id, std::uint32_t callback) {
  return "window.__DESK_INTERNALS__.invoke('plugin:__DESK_CHANNEL__|fetch', null, { headers: { 'Desk-Channel-Id': '" +
         std::to_string(data_id) + "' } }).then(function (response) { " + std::string(kRun) + std::to_string(callback) +
         ", " + std::string(callback_argument) + "); }).catch(function (error) { console.error(error); })";
}

// Bytes and JSON have separate limits, and a value exactly at its limit is already queued: 1024
// bytes, or 8192 characters of JSON with the quotes included.
TEST(ChannelSend, SmallValuesAreEvaluatedDirectlyAndLargeOnesQueuedAtTheLimits) {
  struct Case {
    std::string name;
    ChannelValue value;
    bool direct;
  };
  const std::vector<Case> cases = {
      {"1023 bytes", ReplyBytes{engine::Bytes(1023, 7)}, true},
      {"1024 bytes", ReplyBytes{engine::Bytes(1024, 7)}, false},
      {"json of 8191 bytes", ReplyJson{json_of_size(8191)}, true},
      {"json of 8192 bytes", ReplyJson{json_of_size(8192)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh queue for each case makes the first id 0, which the expected script and take(0)
    // below rely on.
    ChannelDataQueue queue;
    const std::string script = channel_send_script(ChannelKind::Reply, 9, 0, c.value, queue);
    EXPECT_EQ(queue.size(), c.direct ? 0u : 1u);
    if (c.direct) {
      EXPECT_EQ(script.rfind(std::string(kRun) + "9, ", 0), 0u);
    } else {
      EXPECT_EQ(script, fetch_script("response", 0, 9));
      auto stored = queue.take(0);
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, c.value);
    }
  }
}

TEST(ChannelSend, DirectScriptsCarryAnArrayBufferOrTheJsonTextUnchanged) {
  ChannelDataQueue queue;
  EXPECT_EQ(channel_send_script(ChannelKind::Reply, 3, 0, ReplyBytes{{0, 255}}, queue),
            std::string(kRun) + "3, new Uint8Array([0,255]).buffer)");
  EXPECT_EQ(channel_send_script(ChannelKind::Reply, 3, 0, ReplyJson{R"({"a":[1]})"}, queue),
            std::string(kRun) + R"(3, {"a":[1]}))");
  // A Command channel wraps the value with its index so the page can order messages; the Reply
  // scripts above carry the bare value.
  EXPECT_EQ(channel_send_script(ChannelKind::Command, 3, 4, ReplyJson{"1"}, queue),
            std::string(kRun) + "3, {message: 1, index: 4})");
  // Only the message body is queued; the index stays in the script. The data id is 0 because the
  // direct sends above used none.
  EXPECT_EQ(channel_send_script(ChannelKind::Command, 3, 5, ReplyJson{json_of_size(9000)}, queue),
            fetch_script("{message: response, index: 5}", 0, 3));
  EXPECT_EQ(channel_end_script(3, 6), std::string(kRun) + "3, {end: true, index: 6})");
}

TEST(CommandChannel, NumbersItsMessagesAndSendsTheEndWithTheNextIndexWhenDropped) {
  auto webview = std::make_shared<testing::RecordingWebViewHandle>();
  auto queue = std::make_shared<ChannelDataQueue>();
  {
    // The inner scope matters: leaving it destroys the channel, which sends the end script, so the
    // scripts are compared only afterwards.
    Channel channel(ChannelKind::Command, 21, webview, queue);
    channel.send(ReplyJson{"\"a\""});
    channel.send(ReplyBytes{{1}});
  }
  EXPECT_EQ(webview->scripts(), (std::vector<std::string>{
                                    std::string(kRun) + "21, {message: \"a\", index: 0})",
                                    std::string(kRun) + "21, {message: new Uint8Array([1]).buffer, index: 1})",
                                    std::string(kRun) + "21, {end: true, index: 2})",
                                }));
}

TEST(CommandChannel, ConcurrentSendersNeverShareAnIndexAndTheQueueNeverShareAnId) {
  auto webview = std::make_shared<testing::RecordingWebViewHandle>();
  auto queue = std::make_shared<ChannelDataQueue>();
  constexpr int kThreads = 4, kPerThread = 50;
  {
    Channel channel(ChannelKind::Command, 1, webview, queue);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < kPerThread; ++i) channel.send(ReplyJson{json_of_size(9000)});
      });
    }
    // Joining inside the scope keeps the channel alive for the senders, which hold it by
    // reference, and lets the end message take the last index.
    for (auto& sender : senders) sender.join();
  }
  // A set drops duplicates, so a shared index would lower the count. 4 threads with 50 messages
  // each, plus the end message, make 201 distinct indexes but 200 queued bodies.
  std::set<std::string> indexes;
  for (const auto& script : webview->scripts()) {
    const auto at = script.find("index: ");
    ASSERT_NE(at, std::string::npos);
    // Cuts from "index: " to the next closing brace, which works for both the fetch scripts and
    // the end script.
    indexes.insert(script.substr(at, script.find('}', at) - at));
  }
  EXPECT_EQ(indexes.size(), std::size_t{kThreads * kPerThread + 1});
  EXPECT_EQ(queue->size(), std::size_t{kThreads * kPerThread});
  // Taking every id from 0 to 199 shows that the ids are consecutive as well as distinct.
  for (std::uint32_t id = 0; id < kThreads * kPerThread; ++id) EXPECT_TRUE(queue->take(id)) << id;
}

TEST(Channel, SendsNothingOnceTheWebviewIsGone) {
  auto queue = std::make_shared<ChannelDataQueue>();
  auto webview = std::make_shared<testing::RecordingWebViewHandle>();
  Channel channel(ChannelKind::Command, 1, webview, queue);
  webview.reset();
  // 9000 characters would be queued for a live web view, so the empty queue shows that no body is
  // stored that nobody could fetch.
  channel.send(ReplyJson{json_of_size(9000)});
  EXPECT_EQ(queue->size(), 0u);
}

// A leading plus is accepted, but a minus, a trailing space, a prefix in another case and
// 4294967296, one past the 32-bit maximum, are not. The error quotes the whole input.
TEST(ChannelId, ParsesThePrefixAndAnUnsigned32BitNumber) {
  EXPECT_EQ(*parse_channel_id("__CHANNEL__:0"), 0u);
  EXPECT_EQ(*parse_channel_id("__CHANNEL__:+4294967295"), 4294967295u);
  for (std::string bad :
       {"__CHANNEL__:", "__CHANNEL__:4294967296", "__CHANNEL__:-1", "__channel__:1", "1", "__CHANNEL__:1 "}) {
    auto id = parse_channel_id(bad);
    ASSERT_FALSE(id) << bad;
    EXPECT_EQ(id.error().message,
              "invalid channel value `" + bad + "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

class ChannelFetchTest : public ::testing::Test {
 protected:
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
  ChannelCommandGroup group{queue};

  // Returns the reply, or nothing if the group did not recognise the command. The responder writes
  // to a local by reference, so this helper only suits commands that answer before handle returns.
  std::optional<InvocationReply> call(std::string command, engine::HeaderMap headers) {
    std::optional<InvocationReply> reply;
    CommandCall call;
    call.command = std::move(command);
    call.request.headers = std::move(headers);
    call.respond = [&](InvocationReply r) { reply = std::move(r); };
    const bool recognised = group.handle(call);
    EXPECT_EQ(recognised, reply.has_value());
    return reply;
  }
};

// Header names match in any case. A second fetch of id 0 gets the same error as id 77, which was
// never handed out.
TEST_F(ChannelFetchTest, HandsOutAQueuedBodyOnceThenDataNotFound) {
  const auto json_id = queue->push(ReplyJson{"[1,2]"});
  const auto bytes_id = queue->push(ReplyBytes{{9, 8}});
  EXPECT_EQ(json_id, 0u);
  EXPECT_EQ(bytes_id, 1u);
  EXPECT_EQ(call("fetch", {{"desk-channel-id", "1"}}), InvocationReply(ReplyBytes{{9, 8}}));
  EXPECT_EQ(call("fetch", {{"Desk-Channel-Id", "0"}}), InvocationReply(ReplyJson{"[1,2]"}));
  EXPECT_EQ(call("fetch", {{"Desk-Channel-Id", "0"}}), error_reply("data not found"));
  EXPECT_EQ(call("fetch", {{"Desk-Channel-Id", "77"}}), error_reply("data not found"));
}

// An id that cannot be parsed is reported like an absent header, and the queued entry stays in
// place for a later valid fetch.
TEST_F(ChannelFetchTest, MissingOrUnreadableIdHeaderFails) {
  queue->push(ReplyJson{"1"});
  for (engine::HeaderMap headers :
       {engine::HeaderMap{}, engine::HeaderMap{{"Desk-Channel-Id", "x"}}, engine::HeaderMap{{"Desk-Channel-Id", "-0"}},
        engine::HeaderMap{{"Desk-Channel-Id", "4294967296"}}}) {
    EXPECT_EQ(call("fetch", headers), error_reply("missing channel id header"));
  }
  EXPECT_EQ(queue->size(), 1u);
}

// The command must match in full, not just begin with "fetch". The group name has to equal the one
// in the generated fetch scripts.
TEST_F(ChannelFetchTest, OtherCommandsOfTheGroupAreNotRecognised) {
  EXPECT_FALSE(call("fetch2", {{"Desk-Channel-Id", "0"}}));
  EXPECT_EQ(group.name(), "__DESK_CHANNEL__");
}

}  // namespace
}  // namespace vorlena::bridge
