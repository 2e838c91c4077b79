// A window's life as pages see it: what the windowing layer reports becomes
// announcements, close requests are decided, the theme is kept.
#include "events/window_lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_web_view_handle.h"

namespace vorlena::events {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using testing::FakeWebViewHandle;
using ::testing::IsEmpty;

constexpr const char* kEvents[] = {
    "desk://resize",    "desk://move",         "desk://close-requested", "desk://destroyed",       "desk://focus",
    "desk://blur",      "desk://scale-change", "desk://theme-changed",   "desk://drag-enter",      "desk://drag-over",
    "desk://drag-drop", "desk://drag-leave",   "desk://window-created",  "desk://webview-created",
};

// A page that listens for every window event, whoever it is for, and reads
// back what reached it as "name payload" lines.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* event : kEvents) listeners_->listen(page_, event, EventTarget::any());
  }

  std::vector<std::string> announced() {
    std::vector<std::string> out;
    for (const auto& script : page_->scripts) {
      const auto name_at = script.find("{event: '") + 9;
      const auto name_end = script.find('\'', name_at);
      const auto payload_at = script.find("payload: ", name_end) + 9;
      const auto payload_end = script.rfind("}, [");
      out.push_back(script.substr(name_at, name_end - name_at) + " " +
                    json::parse(script.substr(payload_at, payload_end - payload_at)).dump());
    }
    page_->scripts.clear();
    return out;
  }

  std::shared_ptr<EventListeners> listeners_ = std::make_shared<EventListeners>();
  std::shared_ptr<testing::FakeWebViewHandle> page_ = testing::FakeWebViewHandle::in_window("main", "main");
};

TEST_F(LifecycleTest, EachReportBecomesItsAnnouncement) {
  WindowLifecycle window("main", listeners_, engine::Theme::Light);
  window.created("main");
  window.focus_changed(true);
  window.focus_changed(false);
  window.scale_changed(1.5, 1920, 1200);
  window.drag(engine::DragEvent{engine::DragEvent::Kind::Enter, {"C:\\a.txt", "C:\\b.txt"}, 10, 20});
  window.drag(engine::DragEvent{engine::DragEvent::Kind::Over, {"ignored"}, 11, 21});
  window.drag(engine::DragEvent{engine::DragEvent::Kind::Drop, {"C:\\a.txt"}, 12, 22});
  window.drag(engine::DragEvent{engine::DragEvent::Kind::Leave, {}, 0, 0});
  window.destroyed();
  EXPECT_THAT(announced(),
              ElementsAre(R"(desk://window-created {"label":"main"})", R"(desk://webview-created {"label":"main"})",
                          "desk://focus null", "desk://blur null",
                          R"(desk://scale-change {"scaleFactor":1.5,"size":{"height":1200,"width":1920}})",
                          R"(desk://drag-enter {"paths":["C:\\a.txt","C:\\b.txt"],"position":{"x":10.0,"y":20.0}})",
                          R"(desk://drag-over {"position":{"x":11.0,"y":21.0}})",
                          R"(desk://drag-drop {"paths":["C:\\a.txt"],"position":{"x":12.0,"y":22.0}})",
                          "desk://drag-leave null", "desk://destroyed null"));
}

// Windowing layers repeat sizes and positions (a move reports the size too, a
// resize the position); pages hear only changes, and the first report always.
TEST_F(LifecycleTest, SizesAndPositionsAreAnnouncedWhenTheyChange) {
  WindowLifecycle window("main", listeners_, engine::Theme::Light);
  window.resized(1280, 800);
  window.moved(10, 20);
  window.resized(1280, 800);
  window.moved(10, 20);
  window.resized(1000, 800);
  window.moved(-1910, 20);  // a display left of the primary one
  window.resized(1000, 800);
  EXPECT_THAT(announced(),
              ElementsAre(R"(desk://resize {"height":800,"width":1280})", R"(desk://move {"x":10,"y":20})",
                          R"(desk://resize {"height":800,"width":1000})", R"(desk://move {"x":-1910,"y":20})"));
}

TEST_F(LifecycleTest, CloseIsHeldOnlyByAPageListeningOnTheWindowAndAnnouncedEitherWay) {
  WindowLifecycle window("main", listeners_, engine::Theme::Light);
  EXPECT_EQ(window.close_requested(), CloseDecision::Close) << "a listener for any target does not hold it";
  EXPECT_THAT(announced(), ElementsAre("desk://close-requested null"));

  listeners_->listen(page_, "desk://close-requested", EventTarget::window("other"));
  EXPECT_EQ(window.close_requested(), CloseDecision::Close) << "another window's listener does not hold it";
  announced();

  listeners_->listen(page_, "desk://close-requested", EventTarget::window("main"));
  EXPECT_EQ(window.close_requested(), CloseDecision::KeepOpen);
  EXPECT_THAT(announced(), ElementsAre("desk://close-requested null"));
}

TEST_F(LifecycleTest, ThemeFollowsTheSystemUnlessTheDefinitionFixesIt) {
  WindowLifecycle following("main", listeners_, engine::Theme::Light);
  EXPECT_EQ(following.system_theme_changed(engine::Theme::Light), std::nullopt) << "no change";
  EXPECT_EQ(following.system_theme_changed(engine::Theme::Dark), engine::Theme::Dark);
  EXPECT_EQ(following.theme(), engine::Theme::Dark);
  EXPECT_EQ(following.system_theme_changed(engine::Theme::Dark), std::nullopt);
  EXPECT_EQ(following.system_theme_changed(engine::Theme::Light), engine::Theme::Light);
  EXPECT_THAT(announced(), ElementsAre(R"(desk://theme-changed "dark")", R"(desk://theme-changed "light")"));

  WindowLifecycle fixed("main", listeners_, engine::Theme::Light, engine::Theme::Light);
  EXPECT_EQ(fixed.system_theme_changed(engine::Theme::Dark), std::nullopt);
  EXPECT_EQ(fixed.theme(), engine::Theme::Light);
  EXPECT_THAT(announced(), IsEmpty());
}

}  // namespace
}  // namespace vorlena::events
