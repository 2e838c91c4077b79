// The hand-over from the entry to the shell.
#pragma once

#include <string>

#include "config/built_in_context.h"
#include "bridge/invocation_key.h"
#include "base/result.h"

namespace vorlena::shell {

struct ShellLaunch {
  InvocationKey key;
  std::string transport_script;  // the page bridge's transport script, rendered with `key`
  context::BuiltInContext context;
};

// Builds the shell, runs the event loop on the calling (main) thread and
// creates the windows of the settings once the loop is ready. Returns an error
// only when start-up fails; a normal end (the last window closed) either ends
// the process with status 0 from inside or returns success.
Result<void> run_shell(ShellLaunch launch);

}  // namespace vorlena::shell
