// A stand-in for Microsoft's WebView2Loader.dll, for tests only: it answers
// the runtime query with the HRESULT named by DESK_FAKE_WEBVIEW2_RESULT (hex,
// default S_OK), so the shell can be driven down the "runtime found" path on
// a machine that has no WebView2 at all.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cwchar>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR /*browser_executable_folder*/, LPWSTR* version) {
  wchar_t text[32] = {};
  HRESULT result = S_OK;
  if (GetEnvironmentVariableW(L"DESK_FAKE_WEBVIEW2_RESULT", text, 32) > 0) {
    result = static_cast<HRESULT>(std::wcstoul(text, nullptr, 16));
  }
  if (version) {
    *version = nullptr;
    if (SUCCEEDED(result)) {
      static const wchar_t kVersion[] = L"143.0.3650.58";
      *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
      if (*version) std::wmemcpy(*version, kVersion, sizeof kVersion / sizeof(wchar_t));
    }
  }
  return result;
}

// Present so the shell finds both entry points; it refuses to make an
// environment, as a runtime that is found but cannot start would.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(void*, void*, void*,
                                                                                                  void*) {
  return E_NOTIMPL;
}
