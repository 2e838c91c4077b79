// The program's entry: the per-run key, the built-in context made on a thread
// with a large stack, then the shell run. Every failure ends with status 101.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "config/built_in_context.h"
#include "bridge/invocation_key.h"
#include "base/os_thread.h"
#include "bridge/page_scripts/page_scripts.h"
#include "app/shell_run.h"

namespace {

constexpr int kFailureStatus = 101;
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message, std::source_location where = std::source_location::current()) {
  std::fprintf(stderr, "vorlena-desktop: fatal error at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), message.c_str());
  std::fflush(stderr);
  std::exit(kFailureStatus);
}

// Runs on the context thread; its result is moved to the main thread.
vorlena::Result<vorlena::context::BuiltInContext> build_context_guarded() {
  try {
    return vorlena::context::build_built_in_context();
  } catch (const std::exception& e) {
    return vorlena::Error{e.what()};
  } catch (...) {
    return vorlena::Error{"unknown exception"};
  }
}

}  // namespace

#ifdef _WIN32
// The Windows program's wide-character entry (built with -municode); the
// command line is ignored there as well.
int wmain() {
#else
int main() {
#endif
  using namespace vorlena;

  shell::InvocationKey key = shell::InvocationKey::generate();
  std::string transport_script = shell::render_transport_script(key.text(), shell::kHostPagePlatform);

  std::optional<Result<context::BuiltInContext>> built;
  const std::optional<shell::ThreadFailure> thread_failure = shell::run_on_new_thread(
      kContextThreadStack, "create-generated-context", [&built] { built.emplace(build_context_guarded()); });
  if (thread_failure) {
    if (thread_failure->step == shell::ThreadFailure::Step::Create) {
      fail("unable to create thread with 8MiB stack: " + thread_failure->system_error);
    }
    fail("failed to join on thread: " + thread_failure->system_error);
  }
  if (!built || !built->ok()) {
    const std::string reason = built ? built->error().message : "the thread produced no result";
    std::fprintf(stderr, "vorlena-desktop: the built-in context panicked during its creation: %s\n", reason.c_str());
    std::fflush(stderr);
    return kFailureStatus;
  }

  Result<void> ran = shell::run_shell(shell::ShellLaunch{
      .key = std::move(key),
      .transport_script = std::move(transport_script),
      .context = std::move(*built).value(),
  });
  if (!ran) fail("error while running vorlena desktop: " + ran.error().message);
  return 0;
}
