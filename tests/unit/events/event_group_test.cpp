/*
 * Drives the event commands through EventGroup, with fake web views in place of pages. A call
 * enters by handle, is answered through its respond function, and shows its effect as script text
 * collected in the fake web view. The group and the tests share one listener store, so a test can
 * register by command and then ask the store directly who is selected or whether a close is
 * prevented. Collected scripts pile up, so tests clear them between steps.
 */
#include "events/event_group.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/listener_scripts.h"
#include "support/fake_web_view_handle.h"

namespace vorlena::events {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::FakeWebViewHandle;
using ::testing::HasSubstr;
using Kind = EventTarget::Kind;

// A call of the event group as the authority hands it over.
struct GroupCall {
  // Shared with the respond closure, so replies reach the same list after run has returned the
  // struct by value; a closure that referred to the struct itself could be left dangling.
  std::shared_ptr<std::vector<bridge::InvocationReply>> replies =
      std::make_shared<std::vector<bridge::InvocationReply>>();
  bridge::CommandCall call;

  GroupCall(std::string command, bridge::InvocationBody body, std::shared_ptr<engine::WebViewHandle> webview) {
    call.command = std::move(command);
    // Copied from the member and not from the parameter, which has just been moved from.
    call.request.command = call.command;
    call.request.body = std::move(body);
    call.webview = std::move(webview);
    call.respond = [replies = replies](bridge::InvocationReply reply) { replies->push_back(std::move(reply)); };
  }
  // Throws when there is no reply or when it is an error, so a test that expects success fails
  // here instead of reading the wrong kind.
  std::string ok_text() const { return std::get<bridge::ReplyJson>(replies->at(0)).text; }
  json error_value() const { return std::get<bridge::ReplyError>(replies->at(0)).value; }
};

class EventGroupTest : public ::testing::Test {
 protected:
  // Declared before group_, which is built from it.
  std::shared_ptr<EventListeners> listeners_ = std::make_shared<EventListeners>();
  EventGroup group_{listeners_};

  // Runs one command; expects it handled with exactly one reply.
  GroupCall run(const std::string& command, json payload, std::shared_ptr<engine::WebViewHandle> webview) {
    GroupCall c(command, std::move(payload), std::move(webview));
    EXPECT_TRUE(group_.handle(c.call)) << command;
    EXPECT_EQ(c.replies->size(), 1u) << command;
    return c;
  }
  // Registers through the command and not directly on the store, so the page gets its script as
  // well. The reply text is the bare event id, which stoul reads.
  std::uint32_t listen(const std::shared_ptr<testing::FakeWebViewHandle>& webview, const std::string& event,
                       const EventTarget& target, std::uint32_t handler) {
    auto c = run("listen", {{"event", event}, {"target", target.to_json()}, {"handler", handler}}, webview);
    return static_cast<std::uint32_t>(std::stoul(c.ok_text()));
  }
};

TEST_F(EventGroupTest, ListenRegistersInThePageAndRepliesTheEventId) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  const std::uint32_t first = listen(main, "desk://resize", EventTarget::window("main"), 41);
  const std::uint32_t second = listen(main, "desk://resize", EventTarget::any(), 42);
  // Same event and same page, yet two ids: an id names one registration.
  EXPECT_NE(first, second);
  ASSERT_EQ(main->scripts.size(), 2u);
  // The script has to carry the id that was replied, or a later emit would name a listener the
  // page does not know.
  EXPECT_EQ(main->scripts[0], listen_script("desk://resize", first, EventTarget::window("main"), 41));
  // The literal pins the text itself, since the expectation above comes from listen_script.
  EXPECT_THAT(main->scripts[0], HasSubstr(R"({ target: {"kind":"Window","label":"main"}, handlerId: 41 })"));
}

TEST_F(EventGroupTest, BadArgumentsAreRefusedWithTheirTexts) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  struct Case {
    std::string command;
    bridge::InvocationBody body;
    std::string text;
  };
  const json window_main = EventTarget::window("main").to_json();
  // The handler values -1 and 4294967296 lie just outside the u32 range on either side; if they
  // wrapped, they would pass as 4294967295 and 0. The array payload lacks all three arguments and
  // is reported for event, ahead of target and handler. Each text names the argument and the
  // command it was refused for.
  const Case cases[] = {
      {"listen", json{{"event", "bad name"}, {"target", window_main}, {"handler", 1}},
       "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name"},
      {"listen", json{{"event", "e"}, {"target", window_main}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"listen", json{{"event", "e"}, {"target", window_main}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid type: integer `-1`, expected u32"},
      {"listen", json{{"event", "e"}, {"target", window_main}, {"handler", 4294967296}},
       "invalid args `handler` for command `listen`: invalid type: integer `4294967296`, expected u32"},
      {"listen", json{{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen", json::array({"e"}),
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"unlisten", json{{"event", 5}, {"eventId", 1}},
       "invalid args `event` for command `unlisten`: invalid type: integer `5`, expected a string"},
      {"unlisten", json{{"event", "e"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
      {"emit", engine::Bytes{1, 2},
       "invalid args `event` for command `emit`: command emit expected a value for key event but the IPC call used a "
       "bytes payload"},
      {"emit_to", json{{"event", "e"}, {"target", {{"kind", "Nobody"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nobody`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`"},
  };
  for (const auto& c : cases) {
    GroupCall call(c.command, c.body, main);
    // A refused call still counts as handled: the error goes through respond, and false is kept
    // for commands the group does not know.
    EXPECT_TRUE(group_.handle(call.call));
    ASSERT_EQ(call.replies->size(), 1u) << c.text;
    EXPECT_EQ(call.error_value(), json(c.text));
  }
  // No refusal may leave a trace, so arguments have to be checked before anything is registered in
  // the store or sent to the page.
  EXPECT_TRUE(main->scripts.empty());
  EXPECT_TRUE(listeners_->select("e", EventTarget::any()).empty());
}

TEST_F(EventGroupTest, UnknownCommandIsNotRecognised) {
  GroupCall call("listen_all", json::object(), testing::FakeWebViewHandle::in_window("main", "main"));
  EXPECT_FALSE(group_.handle(call.call));
  // No reply may be sent along with false, which leaves the answer to the caller.
  EXPECT_TRUE(call.replies->empty());
}

TEST_F(EventGroupTest, EmitReachesOnlyThePagesWhoseListenersTheTargetSelects) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  auto side = testing::FakeWebViewHandle::in_window("side", "side");
  const auto main_window = listen(main, "saved", EventTarget::window("main"), 1);
  const auto main_any = listen(main, "saved", EventTarget::any(), 2);
  // Its id is not kept because it must not turn up in any script below; the event name differs
  // although the target is any.
  listen(main, "other-event", EventTarget::any(), 3);
  const auto side_window_main = listen(side, "saved", EventTarget::webview_window("main"), 4);
  const auto side_app = listen(side, "saved", EventTarget::app(), 5);
  // Listening has already written registration scripts, which would otherwise mix with those of
  // the emit.
  main->scripts.clear();
  side->scripts.clear();

  run("emit_to", {{"target", EventTarget::window("main").to_json()}, {"event", "saved"}, {"payload", {{"n", 1}}}},
      side);
  // The target decides and not the page: side_window_main lives in the side page but listens to
  // main, so it is chosen, while side_app is not. Each page gets one script that lists just its
  // own chosen ids, in order of registration.
  EXPECT_THAT(main->scripts, ElementsAre(emit_script("saved", R"({"n":1})", {main_window, main_any})));
  EXPECT_THAT(side->scripts, ElementsAre(emit_script("saved", R"({"n":1})", {side_window_main})));

  main->scripts.clear();
  side->scripts.clear();
  // Without a target only the event name filters, so side_app now joins in; the missing payload
  // arrives as null.
  run("emit", {{"event", "saved"}}, main);  // a broadcast without payload
  EXPECT_THAT(main->scripts, ElementsAre(emit_script("saved", "null", {main_window, main_any})));
  EXPECT_THAT(side->scripts, ElementsAre(emit_script("saved", "null", {side_window_main, side_app})));

  // Unlisten only takes effect in the web view that registered the listener.
  main->scripts.clear();
  side->scripts.clear();
  // The first call comes from the wrong page: it is still answered, but no script is sent and the
  // listener stays. The second, from the page that registered it, takes effect.
  run("unlisten", {{"event", "saved"}, {"eventId", side_app}}, main);
  EXPECT_TRUE(main->scripts.empty());
  run("unlisten", {{"event", "saved"}, {"eventId", side_app}}, side);
  EXPECT_THAT(side->scripts, ElementsAre(unlisten_script("saved", side_app)));
  side->scripts.clear();
  // Goes straight to the store with the target that side_app listened to, so silence shows that
  // the listener has left the store and not only the page.
  listeners_->emit({"saved", nullptr, EventTarget::app()});
  EXPECT_TRUE(side->scripts.empty());
}

TEST_F(EventGroupTest, ListenersOfAWebviewThatIsGoneAreNotServed) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  listen(main, "desk://close-requested", EventTarget::window("main"), 1);
  {
    // The test's own reference ends with this block, so the store must not keep the web view alive
    // itself.
    auto gone = testing::FakeWebViewHandle::in_window("gone", "gone");
    listen(gone, "saved", EventTarget::any(), 2);
    listen(gone, "desk://close-requested", EventTarget::window("gone"), 3);
  }
  EXPECT_TRUE(listeners_->select("saved", EventTarget::any()).empty());
  EXPECT_FALSE(listeners_->prevents_close("gone"));
  // The listener of the living page still counts, so nothing more than the lost page's entries was
  // dropped.
  EXPECT_TRUE(listeners_->prevents_close("main"));
}

TEST_F(EventGroupTest, OnlyAListenerOnTheWindowItselfPreventsItsClose) {
  struct Case {
    std::string event;
    EventTarget target;
    bool prevents;
  };
  // A close is held back only by a window or webview-window target that names the closing window.
  // The broader any and any_label targets do not count, although they would cover main, and
  // neither does a listener for another window that lives in main's page.
  const Case cases[] = {
      {"desk://close-requested", EventTarget::window("main"), true},
      {"desk://close-requested", EventTarget::webview_window("main"), true},
      {"desk://close-requested", EventTarget::any(), false},
      {"desk://close-requested", EventTarget::any_label("main"), false},
      {"desk://close-requested", EventTarget::webview("main"), false},
      {"desk://close-requested", EventTarget::window("other"), false},
      {"desk://destroyed", EventTarget::window("main"), false},
  };
  for (const auto& c : cases) {
    // A fresh store for each row, because a listener left from the first row would keep the answer
    // true for the rest.
    auto listeners = std::make_shared<EventListeners>();
    // Held in a local until the question is asked, since listeners of a web view that is gone are
    // not counted.
    auto page = testing::FakeWebViewHandle::in_window("main", "main");
    listeners->listen(page, c.event, c.target);
    EXPECT_EQ(listeners->prevents_close("main"), c.prevents) << c.event << " " << c.target.to_json();
  }
}

}  // namespace
}  // namespace vorlena::events
