#include "platform/win32/webview_host.h"

#include <objbase.h>

#include <string>

#include "platform/win32/os/text.h"
#include "platform/win32/window_class.h"

namespace vorlena::platform::win32 {
namespace {

constexpr wchar_t kWebviewHostClass[] = L"DESK_WEBVIEW";

// The host does one thing of its own: it hands the focus on to its first
// child, the engine's window.
LRESULT CALLBACK webview_host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Without an engine inside (yet), the focus duty still leaves the frame.
  if (message == kWebviewHostDutyMessage) {
    if (static_cast<HostDuty>(wparam) == HostDuty::TakeFocus) SetFocus(window);
    return 0;
  }
  if (message == WM_SETFOCUS) {
    if (HWND engine_window = GetWindow(window, GW_CHILD)) SetFocus(engine_window);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<HWND> create_webview_host(HWND parent, bool visible) {
  // The engine's windows live in a single-threaded apartment on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!register_class_once(kWebviewHostClass, webview_host_procedure, CS_HREDRAW | CS_VREDRAW)) {
    return Error{"failed to register the web view host class: " + system_error_text(GetLastError())};
  }
  RECT client{};
  GetClientRect(parent, &client);
  const DWORD style = WS_CHILD | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0);
  HWND host = CreateWindowExW(0, kWebviewHostClass, L"", style, 0, 0, client.right, client.bottom, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!host) return Error{"failed to create the web view host window: " + system_error_text(GetLastError())};
  SetWindowPos(host, HWND_TOP, 0, 0, 0, 0,
               SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  return host;
}

void fit_webview_host(HWND host) {
  RECT client{};
  GetClientRect(GetParent(host), &client);
  SetWindowPos(host, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

}  // namespace vorlena::platform::win32
