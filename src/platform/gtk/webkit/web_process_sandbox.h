// WebKit's web-process sandbox (bubblewrap, with xdg-dbus-proxy for the
// session bus): every page runs in a process that sees a private mount,
// PID and IPC namespace, as browsers sandbox their renderers.
#pragma once

#include <webkit2/webkit2.h>

namespace vorlena::platform::gtk {

// Starts asking this system whether it can run the sandbox (one bwrap, about
// 10 ms), so the answer is there when the first web context needs it and
// the start does not wait for it. Call it first thing; calling it again
// does nothing.
void start_web_process_sandbox_probe();

// Turns the sandbox on for `context`, which has started no web process yet,
// when this system can run it: bwrap and xdg-dbus-proxy are installed and a
// bwrap sandbox starts (it needs user namespaces unless run as root). Else
// the pages run unsandboxed and the first call says so in one line on
// stderr. The system is asked once per run (by the probe above when it was
// started, else here).
void enable_web_process_sandbox(WebKitWebContext* context);

}  // namespace vorlena::platform::gtk
