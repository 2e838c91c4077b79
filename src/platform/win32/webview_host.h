// The host window of a web view: a child window of class DESK_WEBVIEW that
// covers its parent's client area; the engine's controller lives inside it.
#pragma once

#include <windows.h>

#include "base/result.h"
#include "platform/win32/window_messages.h"

namespace vorlena::platform::win32 {

// Creates the host inside `parent`, on top of its siblings and as large as
// the parent's client area (visible or not). Initialises COM for the engine
// on this thread and registers the class first (once per process).
Result<HWND> create_webview_host(HWND parent, bool visible);

// Sizes a host to its parent's client area again (after the parent resized).
void fit_webview_host(HWND host);

// Sent to a host: the main window's duty (wparam, a HostDuty) for the web
// view inside it, which the engine layer carries out on its controller.
inline constexpr UINT kWebviewHostDutyMessage = WM_APP + 0x40;

// Hands `duty` to the web view inside `host` at once.
inline void tell_webview_host(HWND host, HostDuty duty) {
  SendMessageW(host, kWebviewHostDutyMessage, static_cast<WPARAM>(duty), 0);
}

}  // namespace vorlena::platform::win32
