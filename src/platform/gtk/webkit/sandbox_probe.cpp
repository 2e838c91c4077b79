#include "platform/gtk/webkit/sandbox_probe.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace vorlena::platform::gtk {
namespace {

constexpr char kNoSandbox[] = "bwrap cannot make a sandbox here (user namespaces off?)";

struct ProbeCommand {
  std::string bwrap;
  std::string missing;  // why there is no command
};

ProbeCommand probe_command() {
  ProbeCommand command;
  g_autofree gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) {
    command.missing = "bwrap (bubblewrap) is not installed";
    return command;
  }
  command.bwrap = bwrap;
  g_autofree gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  if (!proxy) command.missing = "xdg-dbus-proxy is not installed";
  return command;
}

std::array<const gchar*, 16> probe_argv(const std::string& bwrap) {
  return {bwrap.c_str(),   "--ro-bind",     "/",             "/",      "--unshare-user-try", "--unshare-pid",
          "--unshare-ipc", "--unshare-uts", "--unshare-net", "--proc", "/proc",              "--dev",
          "/dev",          "--die-with-parent", "true",      nullptr};
}

std::string failed_reason(const char* error_text) {
  g_autofree gchar* copy = g_strdup(error_text ? error_text : "");
  const std::string words = g_strstrip(copy);
  return kNoSandbox + (words.empty() ? "" : ": " + words);
}

}  // namespace

SandboxProbe::SandboxProbe(bool retried) : retried_(retried) {
  const ProbeCommand command = probe_command();
  if (!command.missing.empty()) {
    reason_ = command.missing;
    finished_ = true;
    return;
  }
  auto argv = probe_argv(command.bwrap);
  // Its standard error comes back on a pipe; the engine's helpers, started
  // meanwhile, do not inherit the pipe's end kept here.
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    reason_ = std::string("bwrap could not be started: ") + g_strerror(errno);
    finished_ = true;
    return;
  }
  // posix_spawn, not fork: the program waits only for the exec, without
  // copying its own page tables first, and the child keeps no descriptor of
  // the program's but the three it is given.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Reaped by finish: nothing else waits for this child.
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (failed != 0) {
    close(pipe_ends[0]);
    pid_ = 0;
    reason_ = std::string("bwrap could not be started: ") + g_strerror(failed);
    finished_ = true;
    return;
  }
  error_fd_ = pipe_ends[0];
}

SandboxProbe::~SandboxProbe() { finish(); }

const std::string& SandboxProbe::finish() {
  if (finished_) return reason_;
  finished_ = true;
  // To its end before the wait: a bwrap that fills the pipe would never end.
  std::string error_text;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(error_fd_, buffer, sizeof buffer);
    if (got > 0) {
      error_text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(error_fd_);
  error_fd_ = -1;
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    // Its status is lost (another waiter took it): asked again, never
    // guessed, so a sandbox that can run is not left off. Asked once more
    // only: a second lost status is taken as no sandbox.
    if (!retried_) {
      SandboxProbe again(/*retried=*/true);
      reason_ = again.finish();
    } else {
      reason_ = failed_reason("its exit status was taken by another waiter");
    }
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    reason_ = failed_reason(error_text.c_str());
  }
  return reason_;
}

}  // namespace vorlena::platform::gtk
