// Which messages to the Windows main window mean something for pages.
#include "platform/win32/window_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlena::platform::win32 {
namespace {

using Kind = WindowMessageMeaning::Kind;
namespace wm = window_message;

std::uint64_t words(std::uint32_t low, std::uint32_t high) { return low | (std::uint64_t{high} << 16); }
std::int64_t pack(std::uint32_t low, std::uint32_t high) { return static_cast<std::int64_t>(words(low, high)); }
std::int64_t text(const wchar_t* name) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(name)); }

TEST(Win32WindowMessages, MeaningOfEachMessage) {
  struct Case {
    const char* name;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    WindowMessageMeaning expected;
  };
  auto resized = [](std::uint32_t w, std::uint32_t h) { return WindowMessageMeaning{Kind::Resized, w, h, false, 1}; };
  auto focus = [](bool focused) { return WindowMessageMeaning{Kind::FocusChanged, 0, 0, focused, 1}; };
  auto scale = [](double factor) { return WindowMessageMeaning{Kind::ScaleChanged, 0, 0, false, factor}; };
  auto just = [](Kind kind) { return WindowMessageMeaning{kind, 0, 0, false, 1}; };
  const Case cases[] = {
      {"restored size", wm::kSize, wm::kSizeRestored, pack(1280, 800), resized(1280, 800)},
      {"maximised size", wm::kSize, wm::kSizeMaximized, pack(2560, 1380), resized(2560, 1380)},
      {"widest size", wm::kSize, wm::kSizeRestored, pack(65535, 1), resized(65535, 1)},
      {"minimised: no size change", wm::kSize, 1, 0, just(Kind::None)},
      {"another window maximised", wm::kSize, 4, pack(1280, 800), just(Kind::None)},
      {"move", wm::kMove, 0, pack(0xFFF6, 20), just(Kind::Moved)},
      {"activated", wm::kActivate, 1, 0, focus(true)},
      {"activated by a click", wm::kActivate, 2, 0, focus(true)},
      {"activated while minimised", wm::kActivate, 1 | (1u << 16), 0, focus(true)},
      {"deactivated", wm::kActivate, 0, 0, focus(false)},
      {"deactivated while minimised", wm::kActivate, 1u << 16, 0, focus(false)},
      {"scale 1.5", wm::kDpiChanged, words(144, 144), 0, scale(1.5)},
      {"scale 1", wm::kDpiChanged, words(96, 96), 0, scale(1.0)},
      {"app mode changed", wm::kSettingChange, 0, text(L"ImmersiveColorSet"), just(Kind::SystemThemeMayChange)},
      {"another setting", wm::kSettingChange, 0, text(L"intl"), just(Kind::None)},
      {"a setting without a name", wm::kSettingChange, 0x2F, 0, just(Kind::None)},
      {"close", wm::kClose, 0, 0, just(Kind::CloseRequested)},
      {"destroy", wm::kDestroy, 0, 0, just(Kind::Destroyed)},
      {"paint", 0x000F, 0, 0, just(Kind::None)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowMessageMeaning m = window_message_meaning(c.message, c.wparam, c.lparam);
    EXPECT_EQ(m.kind, c.expected.kind);
    EXPECT_EQ(m.width, c.expected.width);
    EXPECT_EQ(m.height, c.expected.height);
    EXPECT_EQ(m.focused, c.expected.focused);
    EXPECT_DOUBLE_EQ(m.scale_factor, c.expected.scale_factor);
  }
}

TEST(Win32WindowMessages, DutyTowardsTheWebViews) {
  struct Case {
    const char* name;
    std::uint32_t message;
    std::uint64_t wparam;
    std::uint32_t position_flags;
    HostDuty duty;
  };
  const Case cases[] = {
      {"move", wm::kMove, 0, 0, HostDuty::ParentMoved},
      {"position changed", wm::kWindowPosChanged, 0, 0x0001 /* SWP_NOSIZE */, HostDuty::ParentMoved},
      {"only the size or order changed", wm::kWindowPosChanged, 0, wm::kNoMove | 0x0004, HostDuty::None},
      {"minimised", wm::kSize, wm::kSizeMinimized, 0, HostDuty::Hide},
      {"restored", wm::kSize, wm::kSizeRestored, 0, HostDuty::Show},
      {"maximised", wm::kSize, wm::kSizeMaximized, 0, HostDuty::Show},
      {"another window maximised", wm::kSize, 4, 0, HostDuty::None},
      {"activated", wm::kActivate, 1, 0, HostDuty::TakeFocus},
      {"activated by a click", wm::kActivate, 2, 0, HostDuty::TakeFocus},
      {"activated while minimised", wm::kActivate, 1 | (1u << 16), 0, HostDuty::None},
      {"deactivated", wm::kActivate, 0, 0, HostDuty::None},
      {"given the focus", wm::kSetFocus, 0, 0, HostDuty::TakeFocus},
      {"paint", 0x000F, 0, 0, HostDuty::None},
  };
  for (const Case& c : cases) EXPECT_EQ(host_duty(c.message, c.wparam, c.position_flags), c.duty) << c.name;
}

}  // namespace
}  // namespace vorlena::platform::win32
