#include "platform/win32/ui_thread_window.h"

#include <memory>
#include <utility>

#include "platform/win32/os/text.h"
#include "platform/win32/window_class.h"

namespace vorlena::platform::win32 {
namespace {

constexpr wchar_t kUiThreadClass[] = L"DESK_UI_THREAD";
// Carries one heap-allocated std::function<void()> in its lparam.
constexpr UINT kRunOnUiThread = WM_APP + 1;

LRESULT CALLBACK ui_thread_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunOnUiThread) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<HWND> create_ui_thread_window() {
  HWND window = nullptr;
  if (!register_class_once(kUiThreadClass, ui_thread_procedure, 0) ||
      !(window = CreateWindowExW(0, kUiThreadClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr))) {
    return Error{system_error_text(GetLastError())};
  }
  return window;
}

void post_to_ui_thread_window(HWND window, std::function<void()> work) {
  auto* parcel = new std::function<void()>(std::move(work));
  if (!PostMessageW(window, kRunOnUiThread, 0, reinterpret_cast<LPARAM>(parcel))) delete parcel;
}

}  // namespace vorlena::platform::win32
