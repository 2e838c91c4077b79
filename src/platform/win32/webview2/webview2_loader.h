// Microsoft's WebView2 loader, reached at run time: WebView2Loader.dll beside
// the executable (mingw-w64 cannot link the SDK's static loader, which is
// built for MSVC's runtime). The two published entry points are looked up by
// name and called with the SDK's own signatures.
#pragma once

#include <windows.h>

#include <string>

#include "WebView2.h"
#include "base/result.h"

namespace vorlena::platform::win32 {

inline constexpr wchar_t kWebview2LoaderFile[] = L"WebView2Loader.dll";

class Webview2Loader {
 public:
  // Loads the DLL from beside the executable, by its full path only.
  // Error: the DLL or one of its entry points cannot be found, naming the file.
  static Result<Webview2Loader> load();

  // Whether GetAvailableCoreWebView2BrowserVersionString(NULL, ...) reports
  // success with a version: a WebView2 Runtime can be started. Asks the loader each time;
  // the shell asks once per run.
  bool runtime_present() const;

  // CreateCoreWebView2EnvironmentWithOptions(NULL, data folder, options, handler).
  HRESULT create_environment(PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using BrowserVersionFunction = decltype(&GetAvailableCoreWebView2BrowserVersionString);
  using CreateEnvironmentFunction = decltype(&CreateCoreWebView2EnvironmentWithOptions);

  HMODULE module_ = nullptr;
  BrowserVersionFunction browser_version_ = nullptr;
  CreateEnvironmentFunction create_environment_ = nullptr;
};

}  // namespace vorlena::platform::win32
