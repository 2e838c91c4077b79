// Stands in for the GTK shell run until the window and engine layer exists.
#include "shell/shell_run.h"

namespace vorlena::shell {

Result<void> run_shell(ShellLaunch) {
  return Error{"the shell run is not available yet on this platform (the GTK window layer is not built)"};
}

}  // namespace vorlena::shell
