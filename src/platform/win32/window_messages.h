// What a message to the main window means for its page-visible life. Plain
// C++ over the message's numbers (no Win32 call, no windows.h), so the
// mapping is also tested on the build machine; win32_shell.cpp checks the
// numbers against windows.h.
#pragma once

#include <cstdint>

namespace vorlena::platform::win32 {

namespace window_message {
inline constexpr std::uint32_t kDestroy = 0x0002;           // WM_DESTROY
inline constexpr std::uint32_t kMove = 0x0003;              // WM_MOVE
inline constexpr std::uint32_t kSize = 0x0005;              // WM_SIZE
inline constexpr std::uint32_t kActivate = 0x0006;          // WM_ACTIVATE
inline constexpr std::uint32_t kSetFocus = 0x0007;          // WM_SETFOCUS
inline constexpr std::uint32_t kClose = 0x0010;             // WM_CLOSE
inline constexpr std::uint32_t kSettingChange = 0x001A;     // WM_SETTINGCHANGE
inline constexpr std::uint32_t kWindowPosChanged = 0x0047;  // WM_WINDOWPOSCHANGED
inline constexpr std::uint32_t kDpiChanged = 0x02E0;        // WM_DPICHANGED

inline constexpr std::uint64_t kSizeRestored = 0;   // SIZE_RESTORED
inline constexpr std::uint64_t kSizeMinimized = 1;  // SIZE_MINIMIZED
inline constexpr std::uint64_t kSizeMaximized = 2;  // SIZE_MAXIMIZED
inline constexpr std::uint32_t kNoMove = 0x0002;    // SWP_NOMOVE, in WINDOWPOS's flags
inline constexpr std::uint64_t kInactive = 0;       // WA_INACTIVE
inline constexpr std::uint32_t kDefaultDpi = 96;    // USER_DEFAULT_SCREEN_DPI: scale 1
}  // namespace window_message

struct WindowMessageMeaning {
  enum class Kind {
    None,                  // nothing for pages
    Resized,               // new inner size in width, height
    Moved,                 // the window moved; the shell reads its outer position
    FocusChanged,          // focused: gained or lost the keyboard focus
    ScaleChanged,          // new display scale in scale_factor; the shell adopts the suggested size first
    SystemThemeMayChange,  // the system's colour settings changed; the shell reads the app mode again
    CloseRequested,
    Destroyed,
  };
  Kind kind = Kind::None;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool focused = false;
  double scale_factor = 1;
};

// The meaning of `message` with its parameters as the window procedure gets
// them (lparam of WM_SETTINGCHANGE: null or the address of the setting's
// name, a NUL-terminated wide string).
WindowMessageMeaning window_message_meaning(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);

// What the web views inside the main window must be told of a message to
// it: the duties a WebView2 host has towards its controllers.
enum class HostDuty {
  None,
  ParentMoved,  // the window moved: popups and accessibility rectangles follow (NotifyParentWindowPositionChanged)
  Hide,         // minimised: the controller becomes invisible, and keeps its bounds
  Show,         // restored or maximised: visible again, with the client area's bounds
  TakeFocus,    // the window was activated or given the focus: the keyboard focus goes into the page
};

// The duty of `message`; `position_flags` are WINDOWPOS's flags for
// WM_WINDOWPOSCHANGED (else unused).
HostDuty host_duty(std::uint32_t message, std::uint64_t wparam, std::uint32_t position_flags = 0);

}  // namespace vorlena::platform::win32
