// Work handed to the UI thread from anywhere: a message-only window of that
// thread runs it when the thread's loop (or a modal one, such as a dialog's)
// next dispatches.
#pragma once

#include <windows.h>

#include <functional>

#include "base/result.h"

namespace vorlena::platform::win32 {

// The calling thread's window for posted work.
// Error: the system's reason the window could not be made.
Result<HWND> create_ui_thread_window();

// Runs `work` on `window`'s thread at its next dispatch, never at once; from
// any thread. Work posted after the window is gone (the run has ended) is
// dropped.
void post_to_ui_thread_window(HWND window, std::function<void()> work);

}  // namespace vorlena::platform::win32
