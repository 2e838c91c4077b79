#include "platform/gtk/webkit/web_process_sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vorlena::platform::gtk {
namespace {

// One bwrap with the namespaces a web process's sandbox unshares, running
// beside the start until its answer is needed.
struct Probe {
  bool started = false;
  std::string reason;  // known before the bwrap runs (not installed, not started)
  GPid pid = 0;
  int error_fd = -1;  // the bwrap's standard error
};

Probe& probe() {
  static Probe state;
  return state;
}

// Why the sandbox cannot run here, or empty when it can.
std::string start_probe(Probe& state) {
  g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return "bwrap (bubblewrap) is not installed";
  g_autofree gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  if (!proxy) return "xdg-dbus-proxy is not installed";
  const gchar* argv[] = {bwrap,         "--ro-bind",       "/",          "/",    "--unshare-user-try",
                         "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--proc",
                         "/proc",       "--dev",           "/dev",       "--die-with-parent", "true",
                         nullptr};
  g_autoptr(GError) error = nullptr;
  // Reaped by finish_probe: nothing else waits for this child.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &state.pid, nullptr, nullptr, &state.error_fd, &error)) {
    return std::string("bwrap could not be started: ") + error->message;
  }
  return {};
}

std::string finish_probe(Probe& state) {
  if (!state.reason.empty()) return state.reason;
  std::string error_text;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(state.error_fd, buffer, sizeof buffer);
    if (got > 0) {
      error_text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(state.error_fd);
  state.error_fd = -1;
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(state.pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  g_spawn_close_pid(state.pid);
  if (waited < 0) return std::string("bwrap could not be waited for: ") + std::strerror(errno);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    g_autofree gchar* copy = g_strdup(error_text.c_str());
    const std::string reason = g_strstrip(copy);
    return "bwrap cannot make a sandbox here (user namespaces off?)" + (reason.empty() ? "" : ": " + reason);
  }
  return {};
}

}  // namespace

void start_web_process_sandbox_probe() {
  Probe& state = probe();
  if (state.started) return;
  state.started = true;
  state.reason = start_probe(state);
}

void enable_web_process_sandbox(WebKitWebContext* context) {
  static const bool available = [] {
    start_web_process_sandbox_probe();
    const std::string reason = finish_probe(probe());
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
