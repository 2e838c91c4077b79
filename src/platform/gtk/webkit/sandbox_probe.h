// Whether this system can run WebKit's web-process sandbox: one bwrap with
// the namespaces a web process's sandbox unshares, started at once and asked
// for its answer when it is needed, so the start does not wait for it.
#pragma once

#include <sys/types.h>

#include <string>

namespace vorlena::platform::gtk {

class SandboxProbe {
 public:
  // Starts the bwrap found on PATH (xdg-dbus-proxy must be there too).
  SandboxProbe() : SandboxProbe(false) {}
  // Waits for a bwrap still unanswered.
  ~SandboxProbe();
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  // Why the sandbox cannot run here, or empty when it can. Waits for the
  // bwrap; asked again, it gives the same answer.
  const std::string& finish();

 private:
  explicit SandboxProbe(bool retried);

  bool retried_;  // this probe is the one asked again after a lost status
  bool finished_ = false;
  std::string reason_;
  pid_t pid_ = 0;
  int error_fd_ = -1;  // the bwrap's standard error
};

}  // namespace vorlena::platform::gtk
