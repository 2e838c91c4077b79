#include "platform/gtk/webkit/web_process_sandbox.h"

#include <cstdio>
#include <string>

namespace vorlena::platform::gtk {
namespace {

// Why the sandbox cannot run here, or empty when it can. Starts one bwrap
// with the namespaces a web process's sandbox unshares (about 10 ms).
std::string sandbox_unavailable_reason() {
  g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return "bwrap (bubblewrap) is not installed";
  g_autofree gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  if (!proxy) return "xdg-dbus-proxy is not installed";
  const gchar* argv[] = {bwrap,         "--ro-bind",       "/",          "/",    "--unshare-user-try",
                         "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--proc",
                         "/proc",       "--dev",           "/dev",       "--die-with-parent", "true",
                         nullptr};
  g_autofree gchar* error_text = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, &error_text, &status, &error)) {
    return std::string("bwrap could not be started: ") + error->message;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string reason = error_text ? g_strstrip(error_text) : "";
    return "bwrap cannot make a sandbox here (user namespaces off?)" + (reason.empty() ? "" : ": " + reason);
  }
  return {};
}

}  // namespace

void enable_web_process_sandbox(WebKitWebContext* context) {
  static const bool available = [] {
    const std::string reason = sandbox_unavailable_reason();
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
