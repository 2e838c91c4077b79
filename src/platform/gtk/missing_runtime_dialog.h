// The one message the user ever sees: no engine runtime on this machine.
#pragma once

namespace vorlena::shell::gtk {

// Microsoft's download page for the WebView2 Runtime: the dialog keeps the
// product's wording on every platform.
inline constexpr char kRuntimeDownloadPage[] = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Shows the modal "Error" dialog (owned by no window) that points to the
// download page and returns when the user closes it. Clicking the link opens
// it in the default browser and keeps the dialog open.
void show_missing_runtime_dialog();

}  // namespace vorlena::shell::gtk
