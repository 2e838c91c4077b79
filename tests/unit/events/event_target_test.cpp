/*
 * Checks the JSON form of an event target and the rule for which listeners an event reaches. The
 * first test sends targets out through to_json and back through from_json, then feeds in malformed
 * JSON and compares the error texts; the second puts destinations against listener targets in a
 * table and asks target_reaches about each pair. The tests share no state, so they can run in any
 * order.
 */
#include "events/event_target.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorlena::events {
namespace {

using nlohmann::json;

TEST(EventTarget, ReadsEveryKindAndRefusesMalformedTargets) {
  for (const auto& target :
       {EventTarget::any(), EventTarget::app(), EventTarget::any_label("x"), EventTarget::window("main"),
        EventTarget::webview("main"), EventTarget::webview_window("main")}) {
    auto read = EventTarget::from_json(target.to_json());
    ASSERT_TRUE(read.ok()) << target.to_json();
    EXPECT_EQ(*read, target);
  }
  EXPECT_EQ(EventTarget::window("main").to_json(), json::parse(R"({"kind":"Window","label":"main"})"));
  EXPECT_EQ(EventTarget::app().to_json(), json::parse(R"({"kind":"App"})"));

  // Kind names are case-sensitive, so lower-case `window` is an unknown variant. An object lacking
  // both fields reports `kind`, since the label matters only once the kind is known.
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
  // Reach is not symmetric: an event to any_label("main") reaches the window("main") listener in
  // column 3, but an event to window("main") gives 0 for the any_label("main") listener in column
  // 2. Each row needs eight entries, because the loop indexes it without a bounds check.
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

}  // namespace
}  // namespace vorlena::events
