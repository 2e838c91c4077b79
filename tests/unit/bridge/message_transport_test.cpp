/*
 * Checks the path for calls that a page posts as a JSON message instead of a scheme request.
 * parse_posted_message turns the text and the document's address into a call, MessageTransport
 * checks the key and dispatches it, and message_reply_script turns the reply into a script for the
 * web view to run. Large replies may take a detour through ChannelDataQueue, from which the page
 * fetches them. The parser has a quick reading and a full one, and several tests require both to
 * agree. The fixture at the end records calls and scripts so that replies can be sent late, from
 * another thread or after the page has gone.
 */
#include "bridge/transport/message_transport.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kPage = "https://app.vorlena.com/login";

// Returns a fresh message on each call, so a test can alter it freely. When dumped, the JSON
// library writes members sorted by name, so the text starts with __DESK_INVOKE_KEY__ and not with
// cmd as listed here.
json valid_message() {
  return json{{"cmd", "plugin:window|set_title"},
              {"callback", 11},
              {"error", 12},
              {"payload", {{"title", "x"}}},
              {"options", {{"headers", {{"X-One", "1"}}}, {"customProtocolIpcBlocked", true}}},
              {"__DESK_INVOKE_KEY__", std::string(kKey)}};
}

TEST(PostedMessage, ParsesEveryFieldAndTakesTheDocumentUrlAsPageUrl) {
  const std::string text = valid_message().dump();  // the record's key views it
  auto parsed = parse_posted_message(text, kPage);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const auto& call = parsed->request;
  EXPECT_EQ(call.command, "plugin:window|set_title");
  EXPECT_EQ(call.callback, 11u);
  EXPECT_EQ(call.error, 12u);
  EXPECT_EQ(std::get<json>(call.body), json({{"title", "x"}}));
  EXPECT_EQ(call.headers, (engine::HeaderMap{{"X-One", "1"}}));
  EXPECT_EQ(parsed->key(), kKey);
  EXPECT_EQ(call.page_url->href(), kPage);
  EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);
}

TEST(PostedMessage, OptionsAreOptionalAndPayloadMayBeNull) {
  json message = valid_message();
  message.erase("options");
  // Null is a payload in its own right and reaches the call as a JSON null. Leaving the member out
  // is an error instead, as the "payload missing" case below shows.
  message["payload"] = nullptr;
  auto parsed = parse_posted_message(message.dump(), kPage);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_TRUE(parsed->request.headers.empty());
  EXPECT_FALSE(parsed->custom_protocol_ipc_blocked);
  EXPECT_EQ(std::get<json>(parsed->request.body), json(nullptr));
}

TEST(PostedMessage, RejectsMalformedMessagesWithTheParserText) {
  struct Case {
    std::string name;
    std::function<void(json&)> change;
    std::string text;
  };
  // Each message must name the field at fault, with a dotted path for members inside options.
  // Where several are missing the first in the fixed order is reported, so without both cmd and
  // the key the text is about cmd. Ids must be JSON integers from 0 to 4294967295; the string "1"
  // is refused here, although the scheme's headers carry ids as text.
  const std::vector<Case> cases = {
      {"not an object", [](json& m) { m = json::array(); }, "invalid type: expected an invocation message object"},
      {"cmd missing", [](json& m) { m.erase("cmd"); }, "missing field `cmd`"},
      {"cmd before key",
       [](json& m) {
         m.erase("cmd");
         m.erase("__DESK_INVOKE_KEY__");
       },
       "missing field `cmd`"},
      {"cmd not a string", [](json& m) { m["cmd"] = 1; }, "invalid type for field `cmd`: expected a string"},
      {"callback missing", [](json& m) { m.erase("callback"); }, "missing field `callback`"},
      {"callback above u32", [](json& m) { m["callback"] = 4294967296ull; },
       "invalid type for field `callback`: expected an unsigned 32-bit integer"},
      {"callback negative", [](json& m) { m["callback"] = -1; },
       "invalid type for field `callback`: expected an unsigned 32-bit integer"},
      {"callback fractional", [](json& m) { m["callback"] = 1.5; },
       "invalid type for field `callback`: expected an unsigned 32-bit integer"},
      {"callback as string", [](json& m) { m["callback"] = "1"; },
       "invalid type for field `callback`: expected an unsigned 32-bit integer"},
      {"error missing", [](json& m) { m.erase("error"); }, "missing field `error`"},
      {"payload missing", [](json& m) { m.erase("payload"); }, "missing field `payload`"},
      {"options not an object", [](json& m) { m["options"] = 1; },
       "invalid type for field `options`: expected an object"},
      {"header not a string", [](json& m) { m["options"]["headers"]["X-One"] = 1; },
       "invalid type for field `options.headers`: expected an object of strings"},
      {"blocked not a boolean", [](json& m) { m["options"]["customProtocolIpcBlocked"] = "yes"; },
       "invalid type for field `options.customProtocolIpcBlocked`: expected a boolean"},
      {"key missing", [](json& m) { m.erase("__DESK_INVOKE_KEY__"); }, "missing field `__DESK_INVOKE_KEY__`"},
  };
  for (const auto& c : cases) {
    json message = valid_message();
    c.change(message);
    auto parsed = parse_posted_message(message.dump(), kPage);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().message, c.text) << c.name;
  }
  // The message itself is valid here; it is the document's address that fails, and it is reported
  // through the same error channel as a bad message.
  EXPECT_TRUE(parse_posted_message(valid_message().dump(), "not a url").error().message.find("not a valid URL") !=
              std::string::npos);
}

// The message as the page bridge writes it is read member by member; any
// other text goes through the full JSON parser. A space after the opening
// brace sends a text to the full parser, so each text here is read both ways
// and must come out the same.
TEST(PostedMessage, ReadsTheBridgesOwnFormExactlyAsTheFullParserDoes) {
  const std::string key = std::string(kKey);
  // The texts are put together as head, options value, payload and tail, which gives cmd,
  // callback, error, options, payload and key in that order. The later entries that start from
  // scratch vary the ids, the command, the key's type or the order itself.
  const std::string tail = R"(,"__DESK_INVOKE_KEY__":")" + key + R"("})";
  const std::string head = R"({"cmd":"plugin:bench|ping","callback":11,"error":12,"options":)";
  // The list mixes good and broken texts on purpose: duplicate and unknown members, a leading
  // zero, a trailing comma, an unterminated string, text after the end, ids at and past the 32-bit
  // limit. The test does not say which are accepted, only that both readings decide alike, so any
  // new shortcut in the quick reading should get its own entries here.
  const std::string texts[] = {
      head + R"({"customProtocolIpcBlocked":true},"payload":{"value":1})" + tail,
      head + R"({"customProtocolIpcBlocked":false},"payload":{"value":1})" + tail,
      head + R"({"customProtocolIpcBlocked":true,"headers":{"X-A":"1"}},"payload":1)" + tail,
      head + R"({"headers":{"X-A":"1"}},"payload":[1,"a,b}",{"c":"]\"x"},null,-2.5e3,true])" + tail,
      head + R"(null,"payload":"text with \"quotes\" and \\ and \u00e9")" + tail,
      head + R"({},"payload":0)" + tail,
      head + R"({},"payload":{})" + tail,
      head + R"({},"payload":-0)" + tail,
      head + R"({},"payload":{"a":1,"a":2})" + tail,
      head + R"(1,"payload":1)" + tail,
      head + R"({"headers":[]},"payload":1)" + tail,
      head + R"({},"payload":01)" + tail,
      head + R"({},"payload":[1,])" + tail,
      head + R"({},"payload":"\x")" + tail,
      head + R"({},"payload":"unterminated)" + tail,
      head + R"({},"payload":1)" + tail + " ",
      head + R"({},"payload":1)" + tail + "}",
      head + R"({},"payload":1,"payload":2)" + tail,
      head + R"({},"payload":1,"extra":2)" + tail,
      head + R"({})" + tail,
      R"({"cmd":"a\u0062c","callback":11,"error":12,"options":{},"payload":1)" + tail,
      R"({"cmd":"caf\u00e9","callback":1,"error":2,"options":{},"payload":1)" + tail,
      R"({"cmd":1,"callback":1,"error":2,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":01,"error":2,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":4294967295,"error":0,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":4294967296,"error":0,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":-1,"error":0,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":1.0,"error":0,"options":{},"payload":1)" + tail,
      R"({"cmd":"x","callback":1,"error":2,"options":{},"payload":1,"__DESK_INVOKE_KEY__":5})",
      R"({"__DESK_INVOKE_KEY__":")" + key + R"(","payload":{"v":[{}]},"options":{},"error":2,"callback":1,"cmd":"x"})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto read = parse_posted_message(text, kPage);
    // Dropping the first character and putting "{ " in front gives the same JSON with one space
    // more, which is enough to leave the quick reading.
    auto full = parse_posted_message("{ " + text.substr(1), kPage);
    ASSERT_EQ(read.ok(), full.ok()) << (read ? full.error().message : read.error().message);
    if (!read) {
      // The parser's own texts name the column, which the added space moves.
      EXPECT_EQ(read.error().message.substr(0, 40), full.error().message.substr(0, 40));
      continue;
    }
    EXPECT_EQ(read->request.command, full->request.command);
    EXPECT_EQ(read->request.callback, full->request.callback);
    EXPECT_EQ(read->request.error, full->request.error);
    EXPECT_EQ(std::get<json>(read->request.body), std::get<json>(full->request.body));
    // Comparing the values is not enough, as the JSON library treats 1 and 1.0 as equal. Their
    // dumped texts differ, so this also catches a number read as the wrong type.
    EXPECT_EQ(std::get<json>(read->request.body).dump(), std::get<json>(full->request.body).dump());
    EXPECT_EQ(read->request.headers, full->request.headers);
    EXPECT_EQ(read->key(), full->key());
    EXPECT_EQ(read->custom_protocol_ipc_blocked, full->custom_protocol_ipc_blocked);
  }
}

TEST(PostedMessage, CallbackIdsAtTheEdgesOfUnsigned32Bit) {
  for (const auto& [id_text, accepted] : std::vector<std::pair<std::string, bool>>{
           {"4294967295", true}, {"0", true}, {"4294967296", false}, {"-1", false}, {"1e3", false}}) {
    std::string text = valid_message().dump();
    // The 13 characters replaced are "callback" with its quotes, the colon and the two digits of
    // 11. Writing the number into the text keeps its exact spelling, which matters for 1e3: its
    // value is a whole number, but the exponent form is not accepted as an id.
    text.replace(text.find("\"callback\":11"), 13, "\"callback\":" + id_text);
    EXPECT_EQ(parse_posted_message(text, kPage).ok(), accepted) << id_text;
  }
}

TEST(ReplyChannelUse, NotForTheFetchCommandNorWhenTheSchemeIsBlocked) {
  PostedInvocation call;
  call.request.command = "plugin:window|set_title";
  EXPECT_EQ(reply_channel_use(call), ReplyChannelUse::Allowed);
  call.custom_protocol_ipc_blocked = true;
  EXPECT_EQ(reply_channel_use(call), ReplyChannelUse::NotAllowed);
  call.custom_protocol_ipc_blocked = false;
  // The reply to the fetch command is itself the delivery of a queued value. Putting it in the
  // queue again would only produce another script asking for another fetch.
  call.request.command = "plugin:__DESK_CHANNEL__|fetch";
  EXPECT_EQ(reply_channel_use(call), ReplyChannelUse::NotAllowed);
}

TEST(MessageReply, WritesEachKindOfReplyAsTheRightScript) {
  const std::string run = "window.__DESK_INTERNALS__.runCallback(";
  // 9008 bytes: large enough to go through the queue when that is allowed, yet below the 10240 at
  // which an evaluated object is wrapped in JSON.parse, so the case without a channel expects the
  // bare text.
  const std::string big_object = "{\"k\":\"" + std::string(9000, 'v') + "\"}";
  // Besides the empty script, "*" is a marker too: it means only the start is compared, because
  // the rest is the JSON library's own error text.
  struct Case {
    std::string name;
    InvocationReply reply;
    ReplyChannelUse use;
    std::string script;  // empty: the reply went to the queue and the script fetches it
  };
  // Success runs id 1 and failure id 2, so the number in the script shows which way a reply went.
  // The same two bytes become an ArrayBuffer when the channel may be used and a plain array of
  // numbers when not. A long string stays in the script even with the channel allowed, since only
  // the object of similar size is queued.
  const std::vector<Case> cases = {
      {"failure runs the error id", error_reply("Command x not found"), ReplyChannelUse::Allowed,
       run + "2, \"Command x not found\")"},
      {"a failure's text is escaped where it must be", error_reply("say \"no\"\\\n"), ReplyChannelUse::Allowed,
       run + "2, \"say \\\"no\\\"\\\\\\n\")"},
      {"small bytes on a reply channel", ReplyBytes{{1, 2}}, ReplyChannelUse::Allowed,
       run + "1, new Uint8Array([1,2]).buffer)"},
      {"bytes without channel become a byte array", ReplyBytes{{1, 2}}, ReplyChannelUse::NotAllowed, run + "1, [1,2])"},
      {"scalar json never uses the channel", ReplyJson{"\"" + std::string(9000, 's') + "\""}, ReplyChannelUse::Allowed,
       run + "1, \"" + std::string(9000, 's') + "\")"},
      {"large object on a reply channel is fetched", ReplyJson{big_object}, ReplyChannelUse::Allowed, ""},
      {"large object without channel is evaluated", ReplyJson{big_object}, ReplyChannelUse::NotAllowed,
       run + "1, " + big_object + ")"},
      {"empty json text is passed as it is", ReplyJson{""}, ReplyChannelUse::Allowed, run + "1, )"},
      {"unserialisable failure runs the error id with the writer text", error_reply("\xff"), ReplyChannelUse::Allowed,
       "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for each case, so the first value stored has id 0 and the size check is not
    // affected by earlier cases.
    ChannelDataQueue queue;
    const std::string script = message_reply_script(c.reply, 1, 2, c.use, queue);
    if (c.script.empty()) {
      EXPECT_THAT(script, StartsWith("window.__DESK_INTERNALS__.invoke('plugin:__DESK_CHANNEL__|fetch'"));
      // Taking the value proves that the reply itself was stored under the id, and not merely that
      // a fetch script was written.
      EXPECT_EQ(queue.take(0), std::optional<ChannelValue>(ReplyJson{big_object}));
    } else if (c.script == "*") {
      EXPECT_THAT(script, StartsWith(run + "2, \"[json.exception."));
    } else {
      EXPECT_EQ(script, c.script);
      EXPECT_EQ(queue.size(), 0u);
    }
  }
}

// The queue is shared with the transport so that tests can see whether a reply left anything in
// it, and the web view handle records the scripts it is asked to run. The transport is declared
// last because its functions write into the members above it.
class MessageTransportTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_lines;
  std::vector<InvocationRequest> dispatched;
  Responder last_responder;
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
  std::shared_ptr<testing::RecordingWebViewHandle> webview = std::make_shared<testing::RecordingWebViewHandle>();
  MessageTransport transport{std::string(kKey),
                             [this](std::shared_ptr<engine::WebViewHandle>, InvocationRequest call, Responder respond) {
                               dispatched.push_back(std::move(call));
                               last_responder = std::move(respond);
                             },
                             queue, [this](std::string_view line) { log_lines.emplace_back(line); }};
};

TEST_F(MessageTransportTest, UnparsableMessageIsReportedOnThePageConsoleOnly) {
  transport.handle("{\"cmd\": ", kPage, webview);
  ASSERT_EQ(webview->scripts().size(), 1u);
  EXPECT_THAT(webview->scripts()[0], StartsWith("console.error(\"[json.exception.parse_error"));
  // With cmd present, callback is the first required member found missing, although error, payload
  // and the key are absent as well.
  transport.handle(R"({"cmd":"x"})", kPage, webview);
  EXPECT_EQ(webview->scripts()[1], "console.error(\"missing field `callback`\")");
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(log_lines.empty());
}

TEST_F(MessageTransportTest, EachCallCarriesTheAddressOfTheDocumentThatPostedIt) {
  // Five messages but four dispatches: "not a url" ends in a console error, so dispatched[3]
  // belongs to the fifth message. Going back to the first address after others shows that an
  // address from an earlier message is not carried over.
  for (const char* document : {"https://app.vorlena.com/a", "https://app.vorlena.com/a", "https://other.example/",
                               "not a url", "https://app.vorlena.com/a"}) {
    transport.handle(valid_message().dump(), document, webview);
  }
  ASSERT_EQ(dispatched.size(), 4u);
  EXPECT_EQ(dispatched[1].page_url->href(), "https://app.vorlena.com/a");
  EXPECT_EQ(dispatched[2].page_url->href(), "https://other.example/");
  EXPECT_EQ(dispatched[3].page_url->href(), "https://app.vorlena.com/a");
  ASSERT_EQ(webview->scripts().size(), 1u);
  EXPECT_THAT(webview->scripts()[0], HasSubstr("is not a valid URL"));
}

TEST_F(MessageTransportTest, WrongKeyGetsNoReplyAndIsNeverDispatched) {
  json message = valid_message();
  // The trailing newline checks the log format as well: it must appear as the two characters \n
  // inside the quotes, so a page cannot start a log line of its own.
  message["__DESK_INVOKE_KEY__"] = "0123456789abcdefghiX\n";
  transport.handle(message.dump(), kPage, webview);
  EXPECT_TRUE(dispatched.empty());
  // Unlike a malformed message, a wrong key leaves nothing on the page's console; only the log
  // line tells of it.
  EXPECT_TRUE(webview->scripts().empty());
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_THAT(log_lines[0], HasSubstr("\"0123456789abcdefghiX\\n\""));
  EXPECT_THAT(log_lines[0], ::testing::Not(HasSubstr(std::string(kKey))));
}

// The key is checked as the text carries it on the quick reading and as the
// full parser decodes it otherwise: the same key passes either way, and
// a key that differs anywhere is dropped either way.
TEST_F(MessageTransportTest, TheKeyIsCheckedAsWrittenAndAsDecoded) {
  static_assert(kKey.front() == '0');
  const std::string key(kKey);
  const std::string head = R"({"cmd":"plugin:bench|ping","callback":1,"error":2,"options":{},"payload":1,)";
  const std::string name = R"("__DESK_INVOKE_KEY__":")";
  struct Case {
    const char* name;
    std::string text;
    bool dispatched;
  };
  // An escaped letter decodes to the same key and passes. Two backslashes decode to one, which
  // makes the value a backslash followed by the key, so it must be dropped even though the real
  // key appears in it in full.
  const Case cases[] = {
      {"as the bridge writes it", head + name + key + "\"}", true},
      {"through the full parser", "{ " + head.substr(1) + name + key + "\"}", true},
      {"its first letter escaped", head + name + R"(\u0030)" + key.substr(1) + "\"}", true},
      {"one letter off", head + name + key.substr(0, key.size() - 1) + "#\"}", false},
      {"a prefix", head + name + key.substr(0, key.size() - 1) + "\"}", false},
      {"an escape left undecoded is not the key", head + name + R"(\\)" + key + "\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dispatched.clear();
    transport.handle(c.text, kPage, webview);
    EXPECT_EQ(dispatched.size(), c.dispatched ? 1u : 0u);
  }
  EXPECT_TRUE(webview->scripts().empty());
}

TEST_F(MessageTransportTest, ReplyFromAnotherThreadIsEvaluatedInTheWebview) {
  transport.handle(valid_message().dump(), kPage, webview);
  ASSERT_EQ(dispatched.size(), 1u);
  // The thread is joined before the scripts are read, so the recorded list is complete. The 11 in
  // the expected script is the callback id from valid_message, which the responder has to remember
  // by itself.
  std::thread([responder = last_responder] { responder(ReplyJson{"[1]"}); }).join();
  EXPECT_EQ(webview->scripts(), std::vector<std::string>{"window.__DESK_INTERNALS__.runCallback(11, [1])"});
}

TEST_F(MessageTransportTest, ReplyMeantForAReplacedDocumentIsDroppedAndQueuesNothing) {
  for (const char* reply : {"1", "[\"a large body would go through the channel queue\"]"}) {
    SCOPED_TRACE(reply);
    transport.handle(valid_message().dump(), kPage, webview);
    webview->new_document();  // reloaded (or left) before the reply came
    last_responder(ReplyJson{reply});
    EXPECT_TRUE(webview->scripts().empty());
    EXPECT_EQ(queue->size(), 0u);
  }
  // A call posted by the new document is answered as usual, so it is the replaced document that
  // blocks a reply and not the web view handle. The list holding just this one script also
  // confirms that the earlier replies were not merely delayed.
  transport.handle(valid_message().dump(), kPage, webview);
  last_responder(ReplyJson{"2"});
  EXPECT_EQ(webview->scripts(), std::vector<std::string>{"window.__DESK_INTERNALS__.runCallback(11, 2)"});
}

TEST_F(MessageTransportTest, ReplyAfterTheWebviewIsGoneIsDropped) {
  transport.handle(valid_message().dump(), kPage, webview);
  std::weak_ptr<testing::RecordingWebViewHandle> weak = webview;
  webview.reset();
  // Shows that neither the transport nor the stored responder keeps the web view alive: the
  // fixture's pointer was the last owner.
  ASSERT_TRUE(weak.expired());
  last_responder(ReplyJson{"1"});  // must not crash or queue anything
  EXPECT_EQ(queue->size(), 0u);
  // A message that arrives with no web view at all is not dispatched, so the count stays at the
  // one call made before.
  transport.handle(valid_message().dump(), kPage, nullptr);
  EXPECT_EQ(dispatched.size(), 1u);
}

}  // namespace
}  // namespace vorlena::bridge
