#include "platform/win32/window_messages.h"

#include <cwchar>

namespace vorlena::platform::win32 {
namespace {

using Kind = WindowMessageMeaning::Kind;

std::uint32_t low_word(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xFFFF); }
std::uint32_t high_word(std::uint64_t value) { return static_cast<std::uint32_t>((value >> 16) & 0xFFFF); }

// The app mode (light or dark apps) is announced under this name.
bool names_colour_settings(std::int64_t lparam) {
  const auto* name = reinterpret_cast<const wchar_t*>(static_cast<std::intptr_t>(lparam));
  return name && std::wcscmp(name, L"ImmersiveColorSet") == 0;
}

}  // namespace

WindowMessageMeaning window_message_meaning(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  namespace wm = window_message;
  WindowMessageMeaning meaning;
  switch (message) {
    case wm::kSize:
      // Minimising hides the window without changing its inner size; the
      // sizes sent to other windows (maximise show and hide) are not ours.
      if (wparam == wm::kSizeRestored || wparam == wm::kSizeMaximized) {
        meaning.kind = Kind::Resized;
        meaning.width = low_word(static_cast<std::uint64_t>(lparam));
        meaning.height = high_word(static_cast<std::uint64_t>(lparam));
      }
      break;
    case wm::kMove:
      meaning.kind = Kind::Moved;  // lparam holds the client area's position; pages get the outer one
      break;
    case wm::kActivate:
      // The window's focus is its activation: the keyboard focus itself moves
      // on to the web view's windows inside it.
      meaning.kind = Kind::FocusChanged;
      meaning.focused = low_word(wparam) != wm::kInactive;
      break;
    case wm::kDpiChanged:
      meaning.kind = Kind::ScaleChanged;
      meaning.scale_factor = static_cast<double>(low_word(wparam)) / wm::kDefaultDpi;
      break;
    case wm::kSettingChange:
      if (names_colour_settings(lparam)) meaning.kind = Kind::SystemThemeMayChange;
      break;
    case wm::kClose: meaning.kind = Kind::CloseRequested; break;
    case wm::kDestroy: meaning.kind = Kind::Destroyed; break;
    default: break;
  }
  return meaning;
}

HostDuty host_duty(std::uint32_t message, std::uint64_t wparam, std::uint32_t position_flags) {
  namespace wm = window_message;
  switch (message) {
    case wm::kMove: return HostDuty::ParentMoved;
    case wm::kWindowPosChanged: return (position_flags & wm::kNoMove) ? HostDuty::None : HostDuty::ParentMoved;
    case wm::kSize:
      if (wparam == wm::kSizeMinimized) return HostDuty::Hide;
      if (wparam == wm::kSizeRestored || wparam == wm::kSizeMaximized) return HostDuty::Show;
      return HostDuty::None;
    case wm::kActivate:
      // Activated while minimised: nothing can take the focus until restored.
      return low_word(wparam) != wm::kInactive && high_word(wparam) == 0 ? HostDuty::TakeFocus : HostDuty::None;
    case wm::kSetFocus: return HostDuty::TakeFocus;
    default: return HostDuty::None;
  }
}

}  // namespace vorlena::platform::win32
