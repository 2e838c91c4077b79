#include "platform/win32/webview2_loader.h"

#include <objbase.h>

namespace vorlena::shell::win32 {

Webview2Loader Webview2Loader::load() {
  Webview2Loader loader;
  loader.module_ = LoadLibraryW(L"WebView2Loader.dll");
  if (loader.module_) {
    loader.browser_version_ = reinterpret_cast<BrowserVersionFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(loader.module_, "GetAvailableCoreWebView2BrowserVersionString")));
    loader.create_environment_ = GetProcAddress(loader.module_, "CreateCoreWebView2EnvironmentWithOptions");
  }
  return loader;
}

bool Webview2Loader::runtime_present() const {
  if (!browser_version_) return false;
  LPWSTR version = nullptr;
  HRESULT result = browser_version_(nullptr, &version);
  // The version text is not used; the loader allocates it with the COM allocator.
  if (version) CoTaskMemFree(version);
  return SUCCEEDED(result);
}

}  // namespace vorlena::shell::win32
