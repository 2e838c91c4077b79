#include "events/window_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/event_listeners.h"
#include "events/event_name.h"
#include "events/listener_scripts.h"
#include "support/fake_web_view_handle.h"

namespace vorlena::events {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

TEST(WindowEvents, NamesPayloadsAndTargets) {
  using namespace window_events;
  struct Case {
    Announcement announcement;
    const char* event;
    const char* payload;
    EventTarget target;
  };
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
    EXPECT_EQ(c.announcement.payload, json::parse(c.payload)) << c.event;
    EXPECT_EQ(c.announcement.target, c.target) << c.event;
    EXPECT_TRUE(is_valid_event_name(c.announcement.event));
  }
}

TEST(WindowEvents, APathThatIsNotUtf8IsDeliveredRepaired) {
  EventListeners listeners;
  auto page = testing::FakeWebViewHandle::in_window("main", "main");
  const auto id = listeners.listen(page, "desk://drag-drop", EventTarget::any_label("main"));
  listeners.emit(window_events::drag_dropped("main", {"/tmp/caf\xE9"}, {1, 2}));
  EXPECT_THAT(page->scripts, ElementsAre(emit_script("desk://drag-drop",
                                                     "{\"paths\":[\"/tmp/caf\xEF\xBF\xBD\"],\"position\":{\"x\":1.0,"
                                                     "\"y\":2.0}}",
                                                     {id})));
}

}  // namespace
}  // namespace vorlena::events
