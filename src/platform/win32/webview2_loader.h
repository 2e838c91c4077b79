// Microsoft's WebView2 loader, reached at run time: WebView2Loader.dll beside
// the executable or on the DLL search path. Only the two published entry
// points are looked up, by name; nothing of the SDK is declared here.
#pragma once

#include <windows.h>

namespace vorlena::shell::win32 {

class Webview2Loader {
 public:
  // Loads the DLL if it can be found; a missing DLL or entry point leaves
  // the loader without a runtime.
  static Webview2Loader load();

  // Whether GetAvailableCoreWebView2BrowserVersionString(NULL, ...) reports
  // success: a WebView2 Runtime can be started. Asks the loader each time;
  // the shell asks once per run.
  bool runtime_present() const;

  bool loaded() const { return module_ != nullptr; }

  // The loader's environment entry point, for the engine adapter; null when
  // the loader is missing. Its signature belongs to the SDK's headers.
  FARPROC create_environment_with_options() const { return create_environment_; }

 private:
  // HRESULT GetAvailableCoreWebView2BrowserVersionString(
  //     PCWSTR browserExecutableFolder, LPWSTR* versionInfo)
  using BrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  HMODULE module_ = nullptr;
  BrowserVersionFunction browser_version_ = nullptr;
  FARPROC create_environment_ = nullptr;
};

}  // namespace vorlena::shell::win32
