// Carrying work to the UI thread (the thread that runs the GTK loop).
#pragma once

#include <functional>

namespace vorlena::platform::gtk {

// Runs `work` on the UI thread: at once when called there while the loop
// runs, else at the loop's next turn.
void run_on_ui_thread(std::function<void()> work);

// Whether the caller is on the UI thread while the loop runs: where
// run_on_ui_thread runs work at once.
bool on_ui_thread();

// Runs `work` on the UI thread at the loop's next turn, never at once: for
// work that must not run inside the callback that asks for it.
void post_to_ui_thread(std::function<void()> work);

}  // namespace vorlena::platform::gtk
