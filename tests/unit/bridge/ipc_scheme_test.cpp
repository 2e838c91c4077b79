/*
 * Checks how a page's POST to the ipc: scheme becomes a dispatched call, and how the outcome
 * becomes an HTTP-like response. The first tests drive the free functions alone: parse_ipc_request
 * yields either a finished refusal or an IpcCall with the key beside it, and ipc_reply_response
 * turns a reply into headers and bytes. The handler fixtures then join these steps with the key
 * check, recording dispatched calls, log lines and the last responder instead of running commands.
 * The final fixture also holds background work in two queues, so a test decides when parsing
 * happens and when its result comes back. Most cases start from one valid request and change a
 * single part of it.
 */
#include "bridge/transport/ipc_scheme.h"

#include <deque>
#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_web_view_handle.h"

namespace vorlena::bridge {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Serves both as the key the handlers are built with and as the header value of a valid request,
// so an unchanged request passes the key check. The wrong keys below are made by altering these 20
// characters.
constexpr std::string_view kKey = "0123456789abcdefghij";

// Builds the string from the iterator range rather than from a C string, so zero bytes in a body
// survive the comparison; the bytes reply {1, 2, 0} further down depends on that.
std::string text_of(const engine::ResponseBody& body) { return std::string(body.begin(), body.end()); }

// A well-formed call of plugin:window|set_title; each case changes one part.
engine::SchemeRequest valid_request() {
  engine::SchemeRequest request;
  request.method = "POST";
  // %3A and %7C are the escaped ':' and '|', so a correct parse has to decode the path to get
  // plugin:window|set_title.
  request.url = "ipc://localhost/plugin%3Awindow%7Cset_title";
  // Callback and error ids differ (11 and 12), so a parser that mixed the two up would be noticed.
  request.headers = {{"Content-Type", "application/json"},
                     {"Desk-Invoke-Key", std::string(kKey)},
                     {"Origin", "https://app.vorlena.com"},
                     {"Desk-Callback", "11"},
                     {"Desk-Error", "12"}};
  const std::string body = R"({"title":"x"})";
  request.body.assign(body.begin(), body.end());
  return request;
}

// One way to spoil a valid request, with the status and exact text it must produce. The web view
// counts as alive unless a case says otherwise, so only the cases about a missing view name the
// last field.
struct RefusedCase {
  std::string name;
  std::function<void(engine::SchemeRequest&)> change;
  int status;
  std::string body;
  WebviewPresence webview = WebviewPresence::Alive;
};

// Drops each field whose name matches in any letter case, repeats included, and keeps the
// remaining fields in their order. A name that is not there leaves the headers as they were.
void remove_header(engine::SchemeRequest& request, std::string_view name) {
  engine::HeaderMap kept;
  for (const auto& [field, value] : request.headers.fields()) {
    if (!engine::equals_ignoring_ascii_case(field, name)) kept.append(field, value);
  }
  // Assigned only after the loop, because the loop is still walking the fields of the map being
  // replaced.
  request.headers = kept;
}

// The lambda captures by copy, since name and value are parameters that are gone by the time a
// case in the table runs its change.
auto set_header(std::string name, std::string value) {
  return [=](engine::SchemeRequest& r) { r.headers.set(name, value); };
}
auto without(std::string name) {
  return [=](engine::SchemeRequest& r) { remove_header(r, name); };
}
// Joins several changes into one that applies them from left to right through a comma fold. The
// order cases use it to break two parts of a request at once and see which of the two is reported.
template <class... Changes>
auto all_of(Changes... changes) {
  return [=](engine::SchemeRequest& r) { (changes(r), ...); };
}

// The order being pinned is method, web view, form of the content type, key, origin, callback id,
// error id, and last whether the content type is one that can be read. Cases with two faults
// expect the text of the earlier check, so moving a check in the parser changes which message
// comes out. For example, a GET with no web view must give 405 and not 500.
TEST(IpcScheme, AnswersEveryRefusalWithItsStatusAndTextInTheFixedOrder) {
  // Two different refusals exist for an id header. A control character such as the newline in
  // "1\n" already fails as not being a string, while " 1", "1.0", "-1" and the empty value are
  // readable strings that fail as numbers. The value 4294967296 is one more than an unsigned
  // 32-bit integer can hold.
  const std::vector<RefusedCase> cases = {
      {"get", [](engine::SchemeRequest& r) { r.method = "GET"; }, 405, "only POST and OPTIONS are allowed"},
      {"put", [](engine::SchemeRequest& r) { r.method = "PUT"; }, 405, "only POST and OPTIONS are allowed"},
      {"method is case-sensitive", [](engine::SchemeRequest& r) { r.method = "post"; }, 405,
       "only POST and OPTIONS are allowed"},
      {"web view gone", [](engine::SchemeRequest&) {}, 500, "failed to acquire webview reference",
       WebviewPresence::Gone},
      {"wrong method before missing web view", [](engine::SchemeRequest& r) { r.method = "GET"; }, 405,
       "only POST and OPTIONS are allowed", WebviewPresence::Gone},
      {"content type not a media type", set_header("Content-Type", "json"), 500, "unknown content type"},
      {"content type checked before the key", all_of(set_header("Content-Type", "json"), without("Desk-Invoke-Key")),
       500, "unknown content type"},
      {"key missing", without("Desk-Invoke-Key"), 500, "missing Desk-Invoke-Key header"},
      {"key checked before origin", all_of(without("Desk-Invoke-Key"), without("Origin")), 500,
       "missing Desk-Invoke-Key header"},
      {"key not a string", set_header("Desk-Invoke-Key", "ab\x7f"), 500,
       "Desk invoke key header value must be a string"},
      {"origin missing", without("Origin"), 500, "missing Origin header"},
      {"origin not a string", set_header("Origin", "https://\xc3\xa9.com"), 500,
       "Origin header value must be a string"},
      {"opaque origin", set_header("Origin", "null"), 500, "Origin header is not a valid URL"},
      {"origin with a bad Punycode label", set_header("Origin", "http://xn--desk-.localhost"), 500,
       "Origin header is not a valid URL"},
      {"origin checked before callback", all_of(set_header("Origin", "null"), without("Desk-Callback")), 500,
       "Origin header is not a valid URL"},
      {"callback missing", without("Desk-Callback"), 500, "missing Desk-Callback header"},
      {"callback not a string", set_header("Desk-Callback", "1\n"), 500, "Desk callback header value must be a string"},
      {"callback above u32", set_header("Desk-Callback", "4294967296"), 500,
       "Desk callback header value must be a numeric string"},
      {"callback negative", set_header("Desk-Callback", "-1"), 500,
       "Desk callback header value must be a numeric string"},
      {"callback empty", set_header("Desk-Callback", ""), 500, "Desk callback header value must be a numeric string"},
      {"callback fractional", set_header("Desk-Callback", "1.0"), 500,
       "Desk callback header value must be a numeric string"},
      {"callback with space", set_header("Desk-Callback", " 1"), 500,
       "Desk callback header value must be a numeric string"},
      {"callback checked before error", all_of(set_header("Desk-Callback", "x"), without("Desk-Error")), 500,
       "Desk callback header value must be a numeric string"},
      {"error missing", without("Desk-Error"), 500, "missing Desk-Error header"},
      {"error not a string", set_header("Desk-Error", "\x01"), 500, "Desk error header value must be a string"},
      {"error not numeric", set_header("Desk-Error", "4294967296"), 500,
       "Desk error header value must be a numeric string"},
      {"error checked before body", all_of(set_header("Desk-Error", "-1"), set_header("Content-Type", "text/plain")),
       500, "Desk error header value must be a numeric string"},
      {"other media type", set_header("Content-Type", "text/plain"), 500, "content type text/plain is not implemented"},
      {"json with a charset matches nothing", set_header("Content-Type", "application/json; charset=utf-8"), 500,
       "content type application/json; charset=utf-8 is not implemented"},
      {"bytes with a parameter match nothing", set_header("Content-Type", "application/octet-stream;x=1"), 500,
       "content type application/octet-stream;x=1 is not implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SchemeRequest request = valid_request();
    c.change(request);
    auto outcome = parse_ipc_request(request, c.webview);
    ASSERT_TRUE(std::holds_alternative<engine::SchemeResponse>(outcome));
    const auto& response = std::get<engine::SchemeResponse>(outcome);
    EXPECT_EQ(response.status, c.status);
    // Compares the complete header set, so a refusal at this stage must not carry a Desk-Response
    // field, although it still lists that name as exposed. Replies to calls that were dispatched
    // do carry it.
    EXPECT_EQ(response.headers, (engine::HeaderMap{{"Content-Type", "text/plain"},
                                                   {"Access-Control-Allow-Origin", "*"},
                                                   {"Access-Control-Expose-Headers", "Desk-Response"}}));
    EXPECT_EQ(text_of(response.body), c.body);
  }
}

TEST(IpcScheme, JsonBodyThatDoesNotParseFailsWithTheParserText) {
  engine::SchemeRequest request = valid_request();
  // The text stops inside a member name, so the JSON parser itself reports the failure. Only a
  // fragment of the message is compared, because the rest of the wording belongs to the library.
  request.body = {'{', '"', 'a'};
  auto outcome = parse_ipc_request(request, WebviewPresence::Alive);
  ASSERT_TRUE(std::holds_alternative<engine::SchemeResponse>(outcome));
  const auto& response = std::get<engine::SchemeResponse>(outcome);
  EXPECT_EQ(response.status, 500);
  EXPECT_THAT(text_of(response.body), HasSubstr("parse error"));
}

TEST(IpcScheme, OptionsIsAnsweredForAnyUrlWithTheThreeAccessControlHeaders) {
  engine::SchemeRequest request{"OPTIONS", "ipc://localhost/anything?x", {}, {}};
  // The web view is passed as gone on purpose: OPTIONS must be answered with 200 before that
  // check, whereas a POST in the same state gets a 500.
  auto outcome = parse_ipc_request(request, WebviewPresence::Gone);
  ASSERT_TRUE(std::holds_alternative<engine::SchemeResponse>(outcome));
  const auto& response = std::get<engine::SchemeResponse>(outcome);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.headers, (engine::HeaderMap{{"Access-Control-Allow-Headers", "*"},
                                                 {"Access-Control-Allow-Origin", "*"},
                                                 {"Access-Control-Expose-Headers", "Desk-Response"}}));
}

TEST(IpcScheme, ParsesAValidCallWithAllItsHeaders) {
  engine::SchemeRequest request = valid_request();
  request.headers.append("X-Custom", "from options.headers");
  // The largest id that fits in 32 bits, followed by "+0" to show that a leading plus sign is
  // accepted and reads as 0. A minus sign is refused in the table of refusals above.
  request.headers.set("Desk-Callback", "4294967295");
  request.headers.set("Desk-Error", "+0");
  // The key is read from the call's own headers after the record has moved
  // (as a call waiting for its turn does).
  auto parsed = parse_ipc_request(request, WebviewPresence::Alive);
  ASSERT_TRUE(std::holds_alternative<IpcCall>(parsed));
  const IpcRequestOutcome outcome = std::move(parsed);
  const auto& call = std::get<IpcCall>(outcome).request;
  EXPECT_EQ(std::get<IpcCall>(outcome).key, kKey);
  EXPECT_EQ(call.command, "plugin:window|set_title");
  EXPECT_EQ(call.callback, 4294967295u);
  EXPECT_EQ(call.error, 0u);
  // rfind with position 0 is a prefix test. The parsed URL's href may be longer than the header
  // text, as an origin without a path gains a trailing slash.
  EXPECT_EQ(call.page_url->href().rfind("https://app.vorlena.com", 0), 0u);
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"title", "x"}}));
  // The call keeps the request's headers whole, the key, origin and id fields among them, and not
  // only the custom one.
  EXPECT_EQ(call.headers, request.headers);
}

TEST(IpcScheme, EachCallFieldIsTheFirstOfItsNameInAnyCase) {
  // Fields named like the call's own in length (User-Agent, Accept, Referer
  // beside Desk-Error, Origin, ...) and repeats of its names come first.
  engine::SchemeRequest request = valid_request();
  // The decoys match real names in length: User-Agent has the 10 characters of Desk-Error, Accept
  // the 6 of Origin, and Content-Typo the 12 of Content-Type. A lookup that compared lengths or
  // only part of a name would pick up their values.
  engine::HeaderMap headers{{"User-Agent", "7"},
                            {"Accept", "*/*"},
                            {"Content-Typo", "text/plain"},
                            {"desk-callback", "21"},
                            {"DESK-ERROR", "22"},
                            {"origin", "https://first.vorlena.com"},
                            {"desk-invoke-key", std::string(kKey)}};
  // Appending the valid fields gives the ids, the origin and the key a second entry. The ids 21
  // and 22 come first and must win over the later 11 and 12.
  for (const auto& field : request.headers.fields()) headers.append(field.first, field.second);
  headers.append("Content-Type", "text/plain");  // a second Content-Type is not read
  request.headers = headers;
  auto outcome = parse_ipc_request(request, WebviewPresence::Alive);
  ASSERT_TRUE(std::holds_alternative<IpcCall>(outcome));
  const auto& call = std::get<IpcCall>(outcome).request;
  EXPECT_EQ(call.callback, 21u);
  EXPECT_EQ(call.error, 22u);
  EXPECT_EQ(std::get<IpcCall>(outcome).key, kKey);
  EXPECT_EQ(call.page_url->href().rfind("https://first.vorlena.com", 0), 0u);
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"title", "x"}}));

  // The first key decides even when a later one is the right one.
  engine::SchemeRequest wrong_first = valid_request();
  engine::HeaderMap keyed{{"Desk-Invoke-Key", "not the key"}};
  for (const auto& field : wrong_first.headers.fields()) keyed.append(field.first, field.second);
  wrong_first.headers = keyed;
  auto second = parse_ipc_request(wrong_first, WebviewPresence::Alive);
  ASSERT_TRUE(std::holds_alternative<IpcCall>(second));
  // Parsing still succeeds with a wrong key, because parse_ipc_request only extracts it. Judging
  // the key is left to the handler, which is why the outcome here is an IpcCall and not a refusal.
  EXPECT_EQ(std::get<IpcCall>(second).key, "not the key");
}

TEST(IpcScheme, BodyFollowsTheContentType) {
  struct Case {
    std::string name;
    std::optional<std::string> content_type;
    std::string body;
    InvocationBody expected;
  };
  // A missing or unreadable content type is not an error but means raw bytes, so "{}" arrives as
  // two bytes and is not parsed. An empty body declared as JSON becomes an empty object instead of
  // a parse error. The octet-stream body is built with an explicit length of 2, since a plain
  // literal would end at its leading zero byte.
  const std::vector<Case> cases = {
      {"no content type is bytes", std::nullopt, "{}", engine::Bytes{'{', '}'}},
      {"unreadable content type is bytes", std::string("application/json\x01"), "ab", engine::Bytes{'a', 'b'}},
      {"octet-stream keeps bytes", std::string("application/octet-stream"), std::string("\0\xff", 2),
       engine::Bytes{0, 0xff}},
      {"empty json is an empty object", std::string("application/json"), "", nlohmann::json::object()},
      {"json ignores ascii case", std::string("Application/JSON"), "[1]", nlohmann::json::array({1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::SchemeRequest request = valid_request();
    // The valid request already has a Content-Type, and the first one wins, so it has to go before
    // the case's own is appended. Without an appended value the request is left with none.
    remove_header(request, "Content-Type");
    if (c.content_type) request.headers.append("Content-Type", *c.content_type);
    request.body.assign(c.body.begin(), c.body.end());
    auto outcome = parse_ipc_request(request, WebviewPresence::Alive);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(outcome));
    // The comparison covers the kind of body as well as its content: bytes that happen to spell
    // JSON do not equal a parsed JSON value.
    EXPECT_EQ(std::get<IpcCall>(outcome).request.body, c.expected);
  }
}

TEST(IpcScheme, CommandKeyIsThePathWithoutItsFirstCharacterPercentDecoded) {
  // Only one leading slash is removed, so "//x" leaves "/x". The path ends at the first '?' or
  // '#', so slashes after either do not count: "a#b?c/d" gives "a" and "?x/y" gives nothing.
  // Decoding leaves an incomplete escape such as the final '%' of "100%" alone, and a byte that is
  // not valid UTF-8, here %FF, becomes U+FFFD, written as ef bf bd. That literal is split in two
  // because the hex escape would otherwise swallow the following b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3A__DESK_CHANNEL__%7Cfetch", "plugin:__DESK_CHANNEL__|fetch"},
      {"ipc://localhost/plugin:window|close", "plugin:window|close"},
      {"ipc://localhost//x", "/x"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost/greet?x=1#y", "greet"},
      {"ipc://localhost/a#b?c/d", "a"},
      {"ipc://localhost?x/y", ""},
      {"ipc://localhost#x", ""},
      {"ipc://localhost/%E6%97%A5%20x", "\xe6\x97\xa5 x"},
      {"ipc://localhost/a%FFb",
       "a\xef\xbf\xbd"
       "b"},
      {"ipc://localhost/100%", "100%"},
  };
  for (const auto& [url, command] : cases) {
    EXPECT_EQ(command_key_from_url(url), command) << url;
  }
}

TEST(IpcScheme, ReplyIsStatus200WithDeskResponseAndTheContentTypeOfItsKind) {
  struct Case {
    std::string name;
    InvocationReply reply;
    std::string outcome, content_type, body;
  };
  // A failed command is still a status 200; the page tells success from failure by Desk-Response.
  // JSON replies are written out as the text they hold, while the error values are serialised
  // here, which is where the quotes around the refusal text come from.
  const std::vector<Case> cases = {
      {"json", ReplyJson{R"({"a":1})"}, "ok", "application/json", R"({"a":1})"},
      {"bytes", ReplyBytes{{1, 2, 0}}, "ok", "application/octet-stream", std::string("\x01\x02\x00", 3)},
      {"refusal", error_reply("Command greet not found"), "error", "application/json", R"("Command greet not found")"},
      {"error object", ReplyError{{{"code", 3}}}, "error", "application/json", R"({"code":3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = ipc_reply_response(c.reply);
    EXPECT_EQ(response.status, 200);
    // The whole set in its order: no field twice, none missing.
    EXPECT_EQ(response.headers, (engine::HeaderMap{{"Desk-Response", c.outcome},
                                                   {"Content-Type", c.content_type},
                                                   {"Access-Control-Allow-Origin", "*"},
                                                   {"Access-Control-Expose-Headers", "Desk-Response"}}));
    EXPECT_EQ(text_of(response.body), c.body);
  }
}

TEST(IpcScheme, ErrorValueThatCannotBeSerialisedStillFailsTheCall) {
  // The byte 0xff cannot occur in UTF-8, so serialising this string fails inside the JSON library.
  // The reply must then still be marked as an error and carry a JSON string describing the
  // failure, so the waiting call ends.
  const auto response = ipc_reply_response(error_reply("bad \xff utf-8"));
  EXPECT_EQ(response.headers.find("Desk-Response"), "error");
  const auto body = nlohmann::json::parse(text_of(response.body));
  ASSERT_TRUE(body.is_string());
  EXPECT_THAT(body.get<std::string>(), HasSubstr("UTF-8"));
}

// Builds a handler whose dispatch and log functions only record. They write through this into the
// members above, so the handler is declared last: it is built after those members and destroyed
// before them. Nothing replies by itself; a test that wants an answer calls last_responder.
class IpcSchemeHandlerTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_lines;
  std::vector<InvocationRequest> dispatched;
  Responder last_responder;
  std::shared_ptr<testing::RecordingWebViewHandle> webview = std::make_shared<testing::RecordingWebViewHandle>();
  IpcSchemeHandler handler{
      std::string(kKey),
      [this](std::shared_ptr<engine::WebViewHandle> view, InvocationRequest call, Responder respond) {
        EXPECT_EQ(view, webview);
        dispatched.push_back(std::move(call));
        last_responder = std::move(respond);
      },
      [this](std::string_view line) { log_lines.emplace_back(line); }};
};

TEST_F(IpcSchemeHandlerTest, WrongKeyIsDroppedWithoutReplyOrDispatchAndLoggedWithoutTheExpectedKey) {
  // Same length with the last letter in the other case, one character short, one character too
  // long, and empty. None of them contains the real key, so the check that the log does not show
  // it is meaningful.
  for (std::string wrong : {std::string("0123456789abcdefghiJ"), std::string("0123456789abcdefghi"),
                            std::string("0123456789abcdefghiJk"), std::string("")}) {
    SCOPED_TRACE(wrong);
    log_lines.clear();
    engine::SchemeRequest request = valid_request();
    request.headers.set("Desk-Invoke-Key", wrong);
    bool completed = false;
    // Dropped tells the caller that no response will follow, and the flag confirms that the
    // completion was not run during the call either.
    EXPECT_EQ(handler.handle(request, webview, [&](engine::SchemeResponse) { completed = true; }), Delivery::Dropped);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(dispatched.empty());
    ASSERT_EQ(log_lines.size(), 1u);
    EXPECT_THAT(log_lines[0], HasSubstr("\"" + wrong + "\""));
    EXPECT_THAT(log_lines[0], ::testing::Not(HasSubstr(std::string(kKey))));
  }
}

TEST_F(IpcSchemeHandlerTest, EachCallCarriesTheOriginItCameWith) {
  // The same origin twice, a different one, then the first again. A parsed origin wrongly carried
  // over from an earlier call would show up at the third or the fourth entry.
  for (const char* origin : {"https://app.vorlena.com", "https://app.vorlena.com", "https://other.example",
                             "https://app.vorlena.com"}) {
    engine::SchemeRequest request = valid_request();
    request.headers.set("Origin", origin);
    handler.handle(request, webview, [](engine::SchemeResponse) {});
  }
  ASSERT_EQ(dispatched.size(), 4u);
  EXPECT_EQ(dispatched[1].page_url->href(), "https://app.vorlena.com/");
  EXPECT_EQ(dispatched[2].page_url->href(), "https://other.example/");
  EXPECT_EQ(dispatched[3].page_url->href(), "https://app.vorlena.com/");
}

TEST_F(IpcSchemeHandlerTest, ParseFailureIsAnsweredAtOnceAndNeverDispatched) {
  engine::SchemeRequest request = valid_request();
  remove_header(request, "Origin");
  std::optional<engine::SchemeResponse> answer;
  // The result is WillReply even though the completion has already run by the time handle returns,
  // so callers must be ready for the answer to arrive inside the call.
  EXPECT_EQ(handler.handle(request, webview, [&](engine::SchemeResponse r) { answer = std::move(r); }),
            Delivery::WillReply);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(answer->body), "missing Origin header");
  EXPECT_TRUE(dispatched.empty());
  EXPECT_TRUE(log_lines.empty());
}

TEST_F(IpcSchemeHandlerTest, ReplyWrittenFromAnotherThreadCompletesTheRequest) {
  std::promise<engine::SchemeResponse> answer;
  EXPECT_EQ(handler.handle(valid_request(), webview, [&](engine::SchemeResponse r) { answer.set_value(std::move(r)); }),
            Delivery::WillReply);
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0].command, "plugin:window|set_title");
  // The thread gets its own copy of the responder, which shows that it can be used after handle
  // has returned and away from the thread that made the call. Joining first means the promise is
  // already fulfilled when the future is read below.
  std::thread([responder = last_responder] {
    responder(error_reply("Command plugin:window|set_title not allowed by ACL"));
  }).join();
  const auto response = answer.get_future().get();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.find("Desk-Response"), "error");
  EXPECT_EQ(text_of(response.body), R"("Command plugin:window|set_title not allowed by ACL")");
}

TEST_F(IpcSchemeHandlerTest, WebviewGoneIsAnsweredWith500) {
  // The only owner is the local in the inner block, so this weak pointer has expired when the
  // request arrives. An otherwise valid POST must then get the 500 answer, not a dispatch.
  std::weak_ptr<engine::WebViewHandle> gone;
  {
    auto temporary = std::make_shared<testing::RecordingWebViewHandle>();
    gone = temporary;
  }
  std::optional<engine::SchemeResponse> answer;
  handler.handle(valid_request(), gone, [&](engine::SchemeResponse r) { answer = std::move(r); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(text_of(answer->body), "failed to acquire webview reference");
  EXPECT_TRUE(dispatched.empty());
}

// Large JSON bodies parsed in the background: posts that only queue their
// tasks, so each test runs the worker's and the UI thread's turns itself.
class IpcSchemeBackgroundParsingTest : public ::testing::Test {
 protected:
  // Tasks meant for the worker, while back holds those meant for the handler's own thread. Both
  // run on the test's thread when run_all is called, which keeps the order of events fixed.
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> back;
  std::vector<std::string> log_lines;
  std::vector<InvocationRequest> dispatched;
  std::shared_ptr<testing::RecordingWebViewHandle> webview = std::make_shared<testing::RecordingWebViewHandle>();
  // Held in an optional so that SetUp can build it with the parsing hooks and a test can destroy
  // it while tasks are still queued.
  std::optional<IpcSchemeHandler> handler;

  void SetUp() override {
    BodyParsing parsing;
    parsing.background = [this](std::function<void()> task) { background.push_back(std::move(task)); };
    parsing.back = [this](std::function<void()> task) { back.push_back(std::move(task)); };
    // Low enough that large_json, at 4100 bytes, goes to the background, while the {"small":n}
    // bodies of 11 bytes are parsed at once.
    parsing.threshold = 1024;
    handler.emplace(
        std::string(kKey),
        [this](std::shared_ptr<engine::WebViewHandle>, InvocationRequest call, Responder) {
          dispatched.push_back(std::move(call));
        },
        [this](std::string_view line) { log_lines.emplace_back(line); }, std::move(parsing));
  }

  // The callback id doubles as a label: dispatched_callbacks reads it back to show the order in
  // which calls were dispatched.
  static engine::SchemeRequest call(std::uint32_t callback, std::string body) {
    engine::SchemeRequest request = valid_request();
    request.headers.set("Desk-Callback", std::to_string(callback));
    request.body.assign(body.begin(), body.end());
    return request;
  }
  static std::string large_json() { return "[\"" + std::string(4096, 'a') + "\"]"; }

  static void run_all(std::deque<std::function<void()>>& tasks) {
    while (!tasks.empty()) {
      // The task is moved out and its slot removed before it runs, so a task may add to the same
      // queue without disturbing the one being run. Tasks added that way are run too, as the loop
      // goes on until the queue is empty.
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
  std::vector<std::uint32_t> dispatched_callbacks() const {
    std::vector<std::uint32_t> ids;
    for (const auto& d : dispatched) ids.push_back(d.callback);
    return ids;
  }
};

// Call 1 is dispatched directly. Call 2 goes to the worker, and call 3, though small, has to wait
// so that it does not overtake it. Running the worker's queue parses the body but dispatches
// nothing; running the other queue then releases 2 and 3 in that order, and call 4 is direct
// again.
TEST_F(IpcSchemeBackgroundParsingTest, CallsReachTheTablesInArrivalOrderWhileALargeBodyIsParsed) {
  EXPECT_EQ(handler->handle(call(1, R"({"small":1})"), webview, [](engine::SchemeResponse) {}), Delivery::WillReply);
  EXPECT_EQ(dispatched_callbacks(), std::vector<std::uint32_t>{1}) << "nothing waiting: answered at once";

  EXPECT_EQ(handler->handle(call(2, large_json()), webview, [](engine::SchemeResponse) {}), Delivery::WillReply);
  EXPECT_EQ(handler->handle(call(3, R"({"small":3})"), webview, [](engine::SchemeResponse) {}), Delivery::WillReply);
  EXPECT_EQ(background.size(), 1u) << "only the large body goes to the worker";
  EXPECT_EQ(dispatched_callbacks(), std::vector<std::uint32_t>{1}) << "the small call waits behind the large one";

  run_all(background);
  EXPECT_EQ(dispatched.size(), 1u) << "the outcome is taken on the handler's own thread";
  run_all(back);
  EXPECT_EQ(dispatched_callbacks(), (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(dispatched[1].body));
  EXPECT_EQ(std::get<nlohmann::json>(dispatched[1].body)[0].get<std::string>().size(), 4096u);

  EXPECT_EQ(handler->handle(call(4, R"({"small":4})"), webview, [](engine::SchemeResponse) {}), Delivery::WillReply);
  EXPECT_EQ(dispatched.size(), 4u) << "with nothing waiting again, calls are answered at once";
}

TEST_F(IpcSchemeBackgroundParsingTest, ALargeCallsParseErrorOrWrongKeyIsAnsweredInItsTurn) {
  std::vector<std::string> answers;
  auto record = [&](engine::SchemeResponse r) { answers.push_back(text_of(r.body)); };
  // The extra bracket makes the text invalid only at its very end, after the whole large array has
  // been read.
  handler->handle(call(1, large_json() + "]"), webview, record);  // bad JSON
  engine::SchemeRequest wrong_key = call(2, large_json());
  // As long as the real key, so it is the content that differs and not the length.
  wrong_key.headers.set("Desk-Invoke-Key", "AAAAAAAAAAAAAAAAAAAA");
  handler->handle(std::move(wrong_key), webview, record);
  handler->handle(call(3, R"({"small":3})"), webview, record);
  run_all(background);
  run_all(back);
  // The single answer belongs to call 1. Call 2 is dropped without a reply, and call 3 reaches the
  // dispatch function, which never responds in this fixture. Neither failure may hold up the call
  // queued behind it.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_THAT(answers[0], HasSubstr("parse error"));
  EXPECT_EQ(log_lines.size(), 1u) << "the wrong key is logged and dropped";
  EXPECT_EQ(dispatched_callbacks(), std::vector<std::uint32_t>{3});
}

TEST_F(IpcSchemeBackgroundParsingTest, ParsesThatFinishAfterTheHandlerIsGoneDoNothing) {
  handler->handle(call(1, large_json()), webview,
                  [](engine::SchemeResponse) { ADD_FAILURE() << "no answer after the end"; });
  // The parse task is still queued when the handler goes, so it must cope with running later
  // without it. Both queues are run afterwards, because a finished parse may still post its result
  // back.
  handler.reset();
  run_all(background);
  run_all(back);
  EXPECT_TRUE(dispatched.empty());
}

}  // namespace
}  // namespace vorlena::bridge
