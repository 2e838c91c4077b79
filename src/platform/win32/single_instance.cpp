#include "platform/win32/single_instance.h"

#include <string_view>
#include <utility>

#include "platform/win32/os/text.h"
#include "platform/win32/window_class.h"

namespace vorlena::platform::win32 {
namespace {

constexpr wchar_t kInstanceClass[] = L"DESK_INSTANCE";
// Marks the WM_COPYDATA of an activation request ("DSKA").
constexpr ULONG_PTR kActivationData = 0x44534B41;
// How long a later start keeps trying: the first program may be between its
// mutex and its window, or ending.
constexpr ULONGLONG kClaimPatienceMs = 5000;
constexpr DWORD kRetryPauseMs = 50;
constexpr UINT kAnswerTimeoutMs = 5000;

// Sends the request to the program whose window is `window`; true when it
// took it.
bool forward(HWND window, const std::string& request) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // The program that holds the data folder may take the foreground: this
  // start has the user's launch behind it, that one has not
  // (SetForegroundWindow: "the process was granted the right by ... AllowSetForegroundWindow").
  if (process) AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = kActivationData;
  data.cbData = static_cast<DWORD>(request.size());
  data.lpData = const_cast<char*>(request.data());
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                             kAnswerTimeoutMs, &answer) != 0 &&
         answer == TRUE;
}

}  // namespace

InstanceHolder::InstanceHolder(HANDLE mutex, HWND window) : mutex_(mutex), window_(window) {
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

InstanceHolder::~InstanceHolder() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  CloseHandle(mutex_);
}

void InstanceHolder::listen(std::function<bool(const app::ActivationRequest&)> on_request) {
  on_request_ = std::move(on_request);
}

LRESULT CALLBACK InstanceHolder::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
  auto* self = reinterpret_cast<InstanceHolder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (!self || !data || data->dwData != kActivationData || data->cbData > app::kActivationRequestLimit ||
      (data->cbData && !data->lpData)) {
    return FALSE;
  }
  const auto request =
      app::parse_activation_request(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
  if (!request) return FALSE;
  return self->on_request_ && self->on_request_(*request) ? TRUE : FALSE;
}

Result<std::unique_ptr<InstanceHolder>> claim_instance(const std::string& name) {
  const std::wstring wide_name = to_wide(name);
  const std::wstring mutex_name = L"Local\\" + wide_name;
  const std::string request = app::format_activation_request({});
  if (!register_class_once(kInstanceClass, &InstanceHolder::procedure, 0)) {
    return Error{"could not register the instance window class: " + system_error_text(GetLastError())};
  }
  const ULONGLONG deadline = GetTickCount64() + kClaimPatienceMs;
  for (;;) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex) return Error{"could not make the instance mutex: " + system_error_text(GetLastError())};
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      HWND window = CreateWindowExW(0, kInstanceClass, wide_name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
      if (!window) {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        return Error{"could not make the instance window: " + system_error_text(error)};
      }
      return std::make_unique<InstanceHolder>(mutex, window);
    }
    // Another program holds it; this handle must not keep the mutex alive
    // once that one ends.
    CloseHandle(mutex);
    HWND other = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, wide_name.c_str());
    if (other && forward(other, request)) return std::unique_ptr<InstanceHolder>{};
    if (GetTickCount64() >= deadline) {
      return Error{"another program holds the data folder (" + name + ") but does not answer"};
    }
    Sleep(kRetryPauseMs);
  }
}

}  // namespace vorlena::platform::win32
