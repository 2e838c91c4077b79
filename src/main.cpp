// The program's entry: the per-run key, the built-in context made on a thread
// with a large stack, then the shell run. Every failure ends here, with status
// 101; the normal end (the last window closed) with 0.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "config/built_in_config.h"
#include "bridge/invocation_key.h"
#include "base/os_thread.h"
#include "bridge/page_scripts/page_scripts.h"
#include "app/run.h"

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
vorlena::Result<vorlena::config::BuiltInConfig> build_context_guarded() {
  try {
    return vorlena::config::build_built_in_config();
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

  Result<bridge::InvocationKey> generated = bridge::InvocationKey::generate();
  if (!generated) {
    // The program cannot run without its key.
    std::fprintf(stderr, "%s\n", generated.error().message.c_str());
    std::fflush(stderr);
    return kFailureStatus;
  }
  bridge::InvocationKey key = std::move(generated).value();
  std::string transport_script = bridge::render_transport_script(key.text(), bridge::kHostPagePlatform);

  std::optional<Result<config::BuiltInConfig>> built;
  const std::optional<base::ThreadFailure> thread_failure = base::run_on_new_thread(
      kContextThreadStack, "create-generated-context", [&built] { built.emplace(build_context_guarded()); });
  if (thread_failure) {
    if (thread_failure->step == base::ThreadFailure::Step::Create) {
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

  const std::optional<app::RunFailure> failed = app::run(app::Launch{
      .key = std::move(key),
      .transport_script = std::move(transport_script),
      .config = std::move(*built).value(),
  });
  if (!failed) return 0;
  if (failed->kind == app::RunFailure::Kind::CouldNotStart) {
    fail("error while running vorlena desktop: " + failed->message);
  }
  // The shell's own failure, in its own words.
  std::fprintf(stderr, "%s\n", failed->message.c_str());
  std::fflush(stderr);
  return kFailureStatus;
}
