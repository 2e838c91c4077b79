#include "platform/win32/runtime_dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace vorlena::platform::win32 {
namespace {

HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  const std::wstring link =
      std::wstring(L"<A href=\"") + kWebview2DownloadPage + L"\">" + kWebview2DownloadPage + L"</A>";
  const std::wstring content =
      L"Could not find the WebView2 Runtime.\n\n"
      L"Make sure it is installed or download it from " +
      link +
      L"\n\n"
      L"You may have it installed on another user account, but it is not available for this one.\n";

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.hInstance = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = on_dialog_notification;
  static_assert(sizeof(TASKDIALOGCONFIG) == 160);
  TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace vorlena::platform::win32
