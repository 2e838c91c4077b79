/*
 * Finds out once per run whether the web-process sandbox can start and applies the answer to each
 * web context passed in. Both entry points share one probe object: an early call starts it, and
 * the first context to arrive collects its result, starting it there if nobody has.
 */
#include "platform/gtk/webkit/web_process_sandbox.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gtk/webkit/sandbox_probe.h"

namespace vorlena::platform::gtk {
namespace {

std::unique_ptr<SandboxProbe>& probe() {
  static std::unique_ptr<SandboxProbe> started;
  return started;
}

}  // namespace

void start_web_process_sandbox_probe() {
  if (!probe()) probe() = std::make_unique<SandboxProbe>();
}

void enable_web_process_sandbox(WebKitWebContext* context) {
  // The initializer runs on the first call alone, so later contexts reuse the stored answer and
  // the stderr line appears at most once.
  static const bool available = [] {
    start_web_process_sandbox_probe();
    const std::string reason = probe()->finish();
    if (reason.empty()) return true;
    std::fprintf(stderr, "vorlena-desktop: pages run without the web-process sandbox: %s\n", reason.c_str());
    std::fflush(stderr);
    return false;
  }();
  // Before the context's first web process, or the engine ends the program:
  // https://webkitgtk.org/reference/webkit2gtk/stable/method.WebContext.set_sandbox_enabled.html
  webkit_web_context_set_sandbox_enabled(context, available);
}

}  // namespace vorlena::platform::gtk
