#include <windows.h>

#include <string>
#include <utility>

#include "base/os_thread.h"
#include "platform/win32/os/text.h"

namespace vorlena::base {
namespace {

struct ThreadStart {
  std::function<void()> body;
  std::wstring name;
};

// SetThreadDescription exists from Windows 10 1607 on; a name is only a help
// for debuggers, so older systems simply go without.
void name_current_thread(const std::wstring& name) {
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_main(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  name_current_thread(start->name);
  start->body();
  return 0;
}

}  // namespace

std::optional<ThreadFailure> run_on_new_thread(std::size_t stack_size, const char* name, std::function<void()> body) {
  ThreadStart start{std::move(body), platform::win32::to_wide(name)};
  // The stack size is a reservation: address space set aside, committed only
  // as the thread's stack grows.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return ThreadFailure{ThreadFailure::Step::Create, platform::win32::system_error_text(GetLastError())};
  DWORD waited = WaitForSingleObject(thread, INFINITE);
  if (waited != WAIT_OBJECT_0) {
    // Only an invalid handle makes an unlimited wait fail; the entry ends the
    // process at once, so the thread never outlives `start` in practice.
    std::string error = platform::win32::system_error_text(waited == WAIT_FAILED ? GetLastError() : waited);
    CloseHandle(thread);
    return ThreadFailure{ThreadFailure::Step::Join, std::move(error)};
  }
  CloseHandle(thread);
  return std::nullopt;
}

}  // namespace vorlena::base
