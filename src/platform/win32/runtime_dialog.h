// The one message the user ever sees: no WebView2 Runtime on this machine.
#pragma once

namespace vorlena::shell::win32 {

// Microsoft's download page for the WebView2 Runtime, the dialog's one link.
inline constexpr wchar_t kWebview2DownloadPage[] = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Shows the modal "Error" task dialog (owned by no window) that points to the
// download page, and returns when the user closes it. Clicking the link opens
// it in the default browser and keeps the dialog open. Whatever the dialog
// returns, and a failure to show it, changes nothing for the caller.
void show_missing_runtime_dialog();

}  // namespace vorlena::shell::win32
