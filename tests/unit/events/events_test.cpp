/*
 * Exercises events from the name check to the script that runs in a page. In the fixture tests a
 * GroupCall goes into the group's handle, which works on the shared EventListeners, and deliveries
 * show up as script text recorded by fake web views. The tests compare that text with what
 * listen_script, emit_script and unlisten_script build. Recorded scripts pile up, so a test clears
 * them before checking its next step. The window event tests check what the host itself announces,
 * and the last test runs the scripts under node to show that they work in an engine.
 */
#include "events/events.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_web_view_handle.h"

namespace vorlena::events {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::FakeWebViewHandle;
using ::testing::HasSubstr;
using Kind = EventTarget::Kind;

TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Names are judged by decoded character, not by byte: the bytes E4 BA 8B form one letter and
  // pass, while a lone E9 starts a sequence that never finishes and fails. An empty name fails
  // too, although it contains no forbidden character.
  const Case cases[] = {
      {"desk://close-requested", true},
      {"a_b-c/d:e", true},
      {"Ereignis_\xC3\xBC\xC3\x9F", true},                         // üß
      {"\xE4\xBA\x8B\xE4\xBB\xB6", true},                          // 事件
      {"\xE0\xA4\x95\xE0\xA5\x80\xE0\xA4\xAE\xE0\xA4\xA4", true},  // कीमत: a vowel sign is alphabetic
      {"\xE0\xA4\xB8\xE0\xA5\x8D", false},                         // स्: a virama is not
      {"\xD9\xA3\xC2\xBD", true},                                  // Arabic-Indic three, one half (numeric)
      {"__proto__", true},
      {"", false},
      {"a b", false},
      {"a.b", false},
      {"it's", false},
      {"a\\b", false},
      {"\xF0\x9F\x98\x80", false},  // an emoji is no letter
      {"\xE2\x80\xA8", false},      // line separator
      {"caf\xE9", false},           // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  }
  // The refused name is appended as given. The listen command replies with this same wording for
  // `bad name` further down.
  EXPECT_EQ(invalid_event_name_text("a b"), "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
}

TEST(EventTarget, ReadsEveryKindAndRefusesMalformedTargets) {
  for (const auto& target :
       {EventTarget::any(), EventTarget::app(), EventTarget::any_label("x"), EventTarget::window("main"),
        EventTarget::webview("main"), EventTarget::webview_window("main")}) {
    // The round trip covers the six kinds, with and without a label. The assertion on ok() stops
    // the test before a failed result is dereferenced.
    auto read = EventTarget::from_json(target.to_json());
    ASSERT_TRUE(read.ok()) << target.to_json();
    EXPECT_EQ(*read, target);
  }
  EXPECT_EQ(EventTarget::window("main").to_json(), json::parse(R"({"kind":"Window","label":"main"})"));
  EXPECT_EQ(EventTarget::app().to_json(), json::parse(R"({"kind":"App"})"));

  // Errors come in a fixed order: the JSON type first, then `kind`, then `label`. That is why `{}`
  // complains about `kind` only, and why a wrongly cased kind is reported although its label is
  // fine.
  const std::pair<const char*, const char*> bad[] = {
      {R"("Any")", "invalid type: string \"Any\", expected an event target"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Webview","label":7})", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& [text, error] : bad) {
    auto read = EventTarget::from_json(json::parse(text));
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, error);
  }
}

TEST(EventTarget, WhichListenersAnEventReaches) {
  const EventTarget listeners[] = {
      EventTarget::any(),
      EventTarget::app(),
      EventTarget::any_label("main"),
      EventTarget::window("main"),
      EventTarget::webview("main"),
      EventTarget::webview_window("main"),
      EventTarget::window("other"),
      EventTarget::webview_window("other"),
  };
  // One row per target an event is sent to; columns follow `listeners`.
  struct Row {
    EventTarget to;
    std::vector<bool> reaches;
  };
  // Take the row for window("main"): it reaches any(), window("main") and webview_window("main"),
  // but neither the any_label("main") nor the webview("main") listener. Labels must match as well,
  // so both `other` listeners stay at 0. Adding a listener means adding a column to every row, as
  // row.reaches[i] is not bounds-checked.
  const Row rows[] = {
      {EventTarget::any(), {1, 1, 1, 1, 1, 1, 1, 1}},
      {EventTarget::app(), {1, 1, 0, 0, 0, 0, 0, 0}},
      {EventTarget::any_label("main"), {1, 0, 1, 1, 1, 1, 0, 0}},
      {EventTarget::window("main"), {1, 0, 0, 1, 0, 1, 0, 0}},
      {EventTarget::webview("main"), {1, 0, 0, 0, 1, 1, 0, 0}},
      {EventTarget::webview_window("main"), {1, 0, 0, 1, 1, 1, 0, 0}},
      {EventTarget::window("other"), {1, 0, 0, 0, 0, 0, 1, 1}},
  };
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < std::size(listeners); ++i) {
      EXPECT_EQ(target_reaches(row.to, listeners[i]), row.reaches[i])
          << "to " << row.to.to_json() << ", listener " << listeners[i].to_json();
    }
  }
}

// A call of the event group as the authority hands it over.
struct GroupCall {
  // Held through a shared pointer because the respond callback keeps its own reference: replies
  // still arrive in the same vector after the GroupCall has been moved or returned from run.
  std::shared_ptr<std::vector<bridge::InvocationReply>> replies =
      std::make_shared<std::vector<bridge::InvocationReply>>();
  bridge::CommandCall call;

  GroupCall(std::string command, bridge::InvocationBody body, std::shared_ptr<engine::WebViewHandle> webview) {
    call.command = std::move(command);
    // Copied from call.command, not from the parameter, which was moved from one line earlier.
    call.request.command = call.command;
    call.request.body = std::move(body);
    call.webview = std::move(webview);
    // Replies are appended rather than overwritten, so a command that answers twice shows up as a
    // size of 2.
    call.respond = [replies = replies](bridge::InvocationReply reply) { replies->push_back(std::move(reply)); };
  }
  // Throws if there was no reply or if the reply is an error, which fails the calling test instead
  // of yielding an empty text.
  std::string ok_text() const { return std::get<bridge::ReplyJson>(replies->at(0)).text; }
  json error_value() const { return std::get<bridge::ReplyError>(replies->at(0)).value; }
};

class EventGroupTest : public ::testing::Test {
 protected:
  // Must stay declared before group_, whose initializer copies this pointer. Tests use it to look
  // at, or emit into, the same registry that the commands change. GoogleTest builds a new fixture
  // for each test, so no listener carries over.
  std::shared_ptr<EventListeners> listeners_ = std::make_shared<EventListeners>();
  EventGroup group_{listeners_};

  // Runs one command; expects it handled with exactly one reply.
  GroupCall run(const std::string& command, json payload, std::shared_ptr<engine::WebViewHandle> webview) {
    // The checks below are EXPECT and not ASSERT because a fatal assertion can't be used in a
    // function that returns a value.
    GroupCall c(command, std::move(payload), std::move(webview));
    EXPECT_TRUE(group_.handle(c.call)) << command;
    EXPECT_EQ(c.replies->size(), 1u) << command;
    return c;
  }
  std::uint32_t listen(const std::shared_ptr<testing::FakeWebViewHandle>& webview, const std::string& event,
                       const EventTarget& target, std::uint32_t handler) {
    // Goes through the real command, so the page also receives a listen script. The reply text is
    // the event id in decimal, which later emit and unlisten checks need.
    auto c = run("listen", {{"event", event}, {"target", target.to_json()}, {"handler", handler}}, webview);
    return static_cast<std::uint32_t>(std::stoul(c.ok_text()));
  }
};

TEST_F(EventGroupTest, ListenRegistersInThePageAndRepliesTheEventId) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  // Two numbers are in play: 41 is the handler the page supplied, while the returned id is chosen
  // by the host. The script carries both, so the page can get from an id to its handler.
  const std::uint32_t first = listen(main, "desk://resize", EventTarget::window("main"), 41);
  const std::uint32_t second = listen(main, "desk://resize", EventTarget::any(), 42);
  EXPECT_NE(first, second);
  ASSERT_EQ(main->scripts.size(), 2u);
  EXPECT_EQ(main->scripts[0], listen_script("desk://resize", first, EventTarget::window("main"), 41));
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
  // The handler rows sit just outside the u32 range of 0 to 4294967295: -1 below and 4294967296
  // above. An array body counts as an object without the key, whereas a bytes body gets an error
  // text of its own. Errors from reading a target are wrapped with the argument and command name.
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
    EXPECT_TRUE(group_.handle(call.call));
    ASSERT_EQ(call.replies->size(), 1u) << c.text;
    EXPECT_EQ(call.error_value(), json(c.text));
  }
  // A refused call must leave nothing behind: no script ran in the page, and no listener for `e`
  // was stored by the rows whose event name was valid.
  EXPECT_TRUE(main->scripts.empty());
  EXPECT_TRUE(listeners_->select("e", EventTarget::any()).empty());
}

TEST_F(EventGroupTest, UnknownCommandIsNotRecognised) {
  GroupCall call("listen_all", json::object(), testing::FakeWebViewHandle::in_window("main", "main"));
  // False tells the caller that the command belongs to someone else, so the group must not have
  // used respond by then.
  EXPECT_FALSE(group_.handle(call.call));
  EXPECT_TRUE(call.replies->empty());
}

TEST_F(EventGroupTest, EmitReachesOnlyThePagesWhoseListenersTheTargetSelects) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  auto side = testing::FakeWebViewHandle::in_window("side", "side");
  const auto main_window = listen(main, "saved", EventTarget::window("main"), 1);
  const auto main_any = listen(main, "saved", EventTarget::any(), 2);
  // Same page and target as main_any but another event name, so its id must be absent from the
  // lists expected below.
  listen(main, "other-event", EventTarget::any(), 3);
  const auto side_window_main = listen(side, "saved", EventTarget::webview_window("main"), 4);
  const auto side_app = listen(side, "saved", EventTarget::app(), 5);
  // The listen calls have already put their own scripts into both pages; without clearing,
  // ElementsAre would see those too.
  main->scripts.clear();
  side->scripts.clear();

  // Sent from side, yet it lands in main as well: the listener's target decides, not the page that
  // emits. In side, the webview_window("main") listener is selected although that page lives in
  // another window, and the app listener is left out. Each page gets one script listing its
  // matching ids in order of registration.
  run("emit_to", {{"target", EventTarget::window("main").to_json()}, {"event", "saved"}, {"payload", {{"n", 1}}}},
      side);
  EXPECT_THAT(main->scripts, ElementsAre(emit_script("saved", R"({"n":1})", {main_window, main_any})));
  EXPECT_THAT(side->scripts, ElementsAre(emit_script("saved", R"({"n":1})", {side_window_main})));

  main->scripts.clear();
  side->scripts.clear();
  run("emit", {{"event", "saved"}}, main);  // a broadcast without payload
  EXPECT_THAT(main->scripts, ElementsAre(emit_script("saved", "null", {main_window, main_any})));
  EXPECT_THAT(side->scripts, ElementsAre(emit_script("saved", "null", {side_window_main, side_app})));

  // Unlisten only takes effect in the web view that registered the listener.
  main->scripts.clear();
  side->scripts.clear();
  // From the wrong page the command still gets its single reply, but it runs no script there. The
  // next call, from side, is the one that takes the listener away.
  run("unlisten", {{"event", "saved"}, {"eventId", side_app}}, main);
  EXPECT_TRUE(main->scripts.empty());
  run("unlisten", {{"event", "saved"}, {"eventId", side_app}}, side);
  EXPECT_THAT(side->scripts, ElementsAre(unlisten_script("saved", side_app)));
  side->scripts.clear();
  // An event to app() would have reached side_app, while side's other `saved` listener is not
  // selected by that target. An empty list therefore shows that the listener left the host's
  // registry and not just the page.
  listeners_->emit({"saved", nullptr, EventTarget::app()});
  EXPECT_TRUE(side->scripts.empty());
}

TEST_F(EventGroupTest, ListenersOfAWebviewThatIsGoneAreNotServed) {
  auto main = testing::FakeWebViewHandle::in_window("main", "main");
  listen(main, "desk://close-requested", EventTarget::window("main"), 1);
  {
    // The end of this block drops the test's last reference to the page. If the registry held an
    // owning pointer, the page would live on and both checks on it below would fail.
    auto gone = testing::FakeWebViewHandle::in_window("gone", "gone");
    listen(gone, "saved", EventTarget::any(), 2);
    listen(gone, "desk://close-requested", EventTarget::window("gone"), 3);
  }
  EXPECT_TRUE(listeners_->select("saved", EventTarget::any()).empty());
  EXPECT_FALSE(listeners_->prevents_close("gone"));
  EXPECT_TRUE(listeners_->prevents_close("main"));
}

TEST_F(EventGroupTest, OnlyAListenerOnTheWindowItselfPreventsItsClose) {
  struct Case {
    std::string event;
    EventTarget target;
    bool prevents;
  };
  // This rule is narrower than target_reaches: an event to window("main") does reach an any()
  // listener, yet that listener does not hold the window open. The last row shows that the event
  // name counts too.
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
    // A new registry for each row, since one preventing listener left from an earlier row would
    // turn the later false rows true. The page has to outlive the prevents_close call, because
    // listeners of a page that is gone are ignored.
    auto listeners = std::make_shared<EventListeners>();
    auto page = testing::FakeWebViewHandle::in_window("main", "main");
    listeners->listen(page, c.event, c.target);
    EXPECT_EQ(listeners->prevents_close("main"), c.prevents) << c.event << " " << c.target.to_json();
  }
}

TEST(WindowEvents, NamesPayloadsAndTargets) {
  using namespace window_events;
  struct Case {
    Announcement announcement;
    const char* event;
    const char* payload;
    EventTarget target;
  };
  // The target follows the kind of event. Window changes go to window("main"), which a plain
  // webview listener does not hear; drag events go to any_label("main"), which reaches window and
  // webview listeners of that label alike; the two created events go to everyone.
  const Case cases[] = {
      {resized("main", 2560, 1600), "desk://resize", R"({"height":1600,"width":2560})", EventTarget::window("main")},
      {moved("main", -8, 4), "desk://move", R"({"x":-8,"y":4})", EventTarget::window("main")},
      {close_requested("main"), "desk://close-requested", "null", EventTarget::window("main")},
      {destroyed("main"), "desk://destroyed", "null", EventTarget::window("main")},
      {focused("main"), "desk://focus", "null", EventTarget::window("main")},
      {blurred("main"), "desk://blur", "null", EventTarget::window("main")},
      {scale_changed("main", 1.5, 1920, 1200), "desk://scale-change",
       R"({"scaleFactor":1.5,"size":{"height":1200,"width":1920}})", EventTarget::window("main")},
      {theme_changed("main", window_events::Theme::Dark), "desk://theme-changed", R"("dark")",
       EventTarget::window("main")},
      {theme_changed("main", window_events::Theme::Light), "desk://theme-changed", R"("light")",
       EventTarget::window("main")},
      {drag_entered("main", {"/home/a.txt", "/home/b c.png"}, {10.5, 20}), "desk://drag-enter",
       R"({"paths":["/home/a.txt","/home/b c.png"],"position":{"x":10.5,"y":20.0}})", EventTarget::any_label("main")},
      {drag_over("main", {11, 21}), "desk://drag-over", R"({"position":{"x":11.0,"y":21.0}})",
       EventTarget::any_label("main")},
      {drag_dropped("main", {"/tmp/f"}, {0, 0}), "desk://drag-drop",
       R"({"paths":["/tmp/f"],"position":{"x":0.0,"y":0.0}})", EventTarget::any_label("main")},
      {drag_left("main"), "desk://drag-leave", "null", EventTarget::any_label("main")},
      {window_created("main"), "desk://window-created", R"({"label":"main"})", EventTarget::any()},
      {webview_created("main"), "desk://webview-created", R"({"label":"main"})", EventTarget::any()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.announcement.event, c.event);
    // Compared as JSON values, so key order and 20 against 20.0 make no difference here. The next
    // test compares exact text.
    EXPECT_EQ(c.announcement.payload, json::parse(c.payload)) << c.event;
    EXPECT_EQ(c.announcement.target, c.target) << c.event;
    EXPECT_TRUE(is_valid_event_name(c.announcement.event));
  }
}

TEST(WindowEvents, APathThatIsNotUtf8IsDeliveredRepaired) {
  EventListeners listeners;
  auto page = testing::FakeWebViewHandle::in_window("main", "main");
  const auto id = listeners.listen(page, "desk://drag-drop", EventTarget::any_label("main"));
  // By default nlohmann's dump throws on a string that is not UTF-8, so emitting has to replace
  // the bad byte: E9 becomes EF BF BD, the replacement character U+FFFD, and the rest of the path
  // is kept.
  listeners.emit(window_events::drag_dropped("main", {"/tmp/caf\xE9"}, {1, 2}));
  EXPECT_THAT(page->scripts, ElementsAre(emit_script("desk://drag-drop",
                                                     "{\"paths\":[\"/tmp/caf\xEF\xBF\xBD\"],\"position\":{\"x\":1.0,"
                                                     "\"y\":2.0}}",
                                                     {id})));
}

// Runs the host's listen, emit and unlisten scripts in a real JavaScript
// engine, beside a listeners function that follows the page scripts' rule.
TEST(EventScripts, DriveThePageRegistryInAJavaScriptEngine) {
#ifdef _WIN32
  GTEST_SKIP() << "node runs on the build machine only";
#else
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  // Node has no `window`, so the global object stands in for it. Each event is copied through JSON
  // when logged because the listeners function reuses one object and overwrites its id.
  std::string js = R"(
    globalThis.window = globalThis;
    const assert = require('assert');
    const calls = [];
    window.__DESK_INTERNALS__ = { runCallback(id, data) { calls.push([id, JSON.parse(JSON.stringify(data))]); } };
  )";
  // No listeners function yet: delivering does nothing and throws nothing.
  js += emit_script("click", "1", {1}) + "\n";
  js += R"(
    window.__internal_unstable_listeners_function_id__ = function (eventData, ids) {
      const entry = window.__internal_unstable_listeners_object_id__[eventData.event] || {};
      for (const id of ids) {
        const listener = entry[id];
        if (!listener) continue;
        eventData.id = id;
        window.__DESK_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    };
  )";
  js += listen_script("click", 1, EventTarget::window("main"), 7) + "\n";
  // On a plain object `__proto__` leads to the prototype, so a careless registry would store this
  // listener on Object.prototype. The checks on Object.prototype[2] and on constructor at the end
  // look for that.
  js += listen_script("__proto__", 2, EventTarget::any(), 8) + "\n";
  js += listen_script("click", 3, EventTarget::any_label("x"), 9) + "\n";
  // Id 99 was never registered and must be skipped without stopping delivery to id 1. The payload
  // holds a line separator to show that it survives being embedded in a script.
  js += emit_script("click", R"({"x":[1,"\u2028"]})", {1, 99}) + "\n";
  js += emit_script("__proto__", "null", {2}) + "\n";
  js += unlisten_script("click", 1) + "\n";
  // Names both ids after id 1 was removed, so just handler 9 may run.
  js += emit_script("click", "2", {1, 3}) + "\n";
  // Four emits but three calls: the first came before the listeners function existed. The property
  // check matters because JavaScript can delete only configurable properties.
  js += R"(
    assert.deepStrictEqual(calls, [
      [7, { event: 'click', payload: { x: [1, '\u2028'] }, id: 1 }],
      [8, { event: '__proto__', payload: null, id: 2 }],
      [9, { event: 'click', payload: 2, id: 3 }],
    ]);
    const registry = window.__internal_unstable_listeners_object_id__;
    assert.deepStrictEqual(registry.click[3], { target: { kind: 'AnyLabel', label: 'x' }, handlerId: 9 });
    assert.strictEqual(Object.getOwnPropertyDescriptor(registry.click, '3').configurable, true);
    assert.strictEqual(Object.prototype[2], undefined);
    assert.strictEqual(({}).constructor, Object);
  )";
  // The process id keeps test processes running at the same time from overwriting each other's
  // script.
  const auto path =
      std::filesystem::temp_directory_path() / ("desk_event_scripts_" + std::to_string(::getpid()) + ".js");
  // The temporary stream closes at the end of this statement, so the text is on disk before node
  // opens it.
  std::ofstream(path) << js;
  const int status = std::system(("node " + path.string()).c_str());
  // Removed before the check, so a failure leaves no file behind; the message prints the script
  // instead. A failed assert in the script makes node exit with a non-zero status.
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << js;
#endif
}

}  // namespace
}  // namespace vorlena::events
