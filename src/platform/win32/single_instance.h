// One program per user and data folder on Windows: a named mutex in the
// session's Local namespace, and a message-only window of the same name that
// hears later starts. A later start finds that window, lets its program take
// the foreground (AllowSetForegroundWindow) and sends it the activation
// request (WM_COPYDATA); then it ends.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/single_instance.h"
#include "base/result.h"

namespace vorlena::platform::win32 {

// Holds the mutex and the window until it goes. Each request that arrives is
// handed to `on_request` on the UI thread; the later start takes it as
// answered only when it returns true, and otherwise tries again.
class InstanceHolder {
 public:
  InstanceHolder(HANDLE mutex, HWND window);
  ~InstanceHolder();
  InstanceHolder(const InstanceHolder&) = delete;
  InstanceHolder& operator=(const InstanceHolder&) = delete;

  void listen(std::function<bool(const app::ActivationRequest&)> on_request);

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  HANDLE mutex_;
  HWND window_;
  std::function<bool(const app::ActivationRequest&)> on_request_;
};

// The holder when this start is the first on the claim `name` (a mutex whose
// program ended is gone with it); nothing when another program held it and
// has been asked to come to the front.
Result<std::unique_ptr<InstanceHolder>> claim_instance(const std::string& name);

}  // namespace vorlena::platform::win32
