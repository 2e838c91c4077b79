// Thread creation with a chosen stack size; each platform layer implements it
// (pthread attributes on Linux, CreateThread with a stack reservation on Windows).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vorlena::shell {

struct ThreadFailure {
  enum class Step { Create, Join };
  Step step;
  std::string system_error;  // the operating system's text for the error
};

// Runs `body` on a new thread named `name` whose stack is `stack_size` bytes,
// and waits for it without a time limit. `body` must not throw. Nothing when
// the thread ran to its end.
std::optional<ThreadFailure> run_on_new_thread(std::size_t stack_size, const char* name, std::function<void()> body);

}  // namespace vorlena::shell
