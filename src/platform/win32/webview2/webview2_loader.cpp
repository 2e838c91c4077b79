#include "platform/win32/webview2/webview2_loader.h"

#include <objbase.h>

#include <iterator>

#include "platform/win32/os/text.h"

namespace vorlena::platform::win32 {
namespace {

// The folder of the running executable, with a trailing separator.
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

template <class Function>
Function entry_point(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

Result<Webview2Loader> Webview2Loader::load() {
  Webview2Loader loader;
  // Only the one beside the executable, where the program ships it, by its
  // full path: the current folder and PATH are never searched (a DLL planted
  // there must not load), and what the loader needs comes from its own
  // folder and System32 (learn.microsoft.com: LoadLibraryExW,
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR).
  const std::wstring beside = executable_folder() + kWebview2LoaderFile;
  if (beside.size() <= std::size(kWebview2LoaderFile) - 1) return Error{"cannot find the program's own folder"};
  loader.module_ =
      LoadLibraryExW(beside.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader.module_) {
    return Error{"cannot load " + to_utf8(beside) + ": " + system_error_text(GetLastError())};
  }
  loader.browser_version_ =
      entry_point<BrowserVersionFunction>(loader.module_, "GetAvailableCoreWebView2BrowserVersionString");
  loader.create_environment_ =
      entry_point<CreateEnvironmentFunction>(loader.module_, "CreateCoreWebView2EnvironmentWithOptions");
  if (!loader.browser_version_ || !loader.create_environment_) {
    return Error{to_utf8(beside) + " is not the WebView2 loader: an entry point is missing"};
  }
  return loader;
}

bool Webview2Loader::runtime_present() const {
  LPWSTR version = nullptr;
  HRESULT result = browser_version_(nullptr, &version);
  // A runtime has a version: success without one is no runtime. The text is
  // allocated with the COM allocator.
  const bool present = SUCCEEDED(result) && version && *version;
  if (version) CoTaskMemFree(version);
  return present;
}

HRESULT Webview2Loader::create_environment(PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  return create_environment_(nullptr, data_folder, options, handler);
}

}  // namespace vorlena::platform::win32
