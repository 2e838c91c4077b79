/*
 * Checks that run_on_new_thread runs its body a single time, on another thread, with at least the
 * requested stack, and that the thread has finished when the call returns. The body reports back
 * through locals captured by reference.
 */
#include "base/os_thread.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vorlena::shell {
namespace {

TEST(OsThread, RunsTheBodyOnceOnAThreadWithTheRequestedStack) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  int runs = 0;
  std::thread::id body_thread;
  std::size_t stack_size = 0;
  const std::optional<ThreadFailure> failure = run_on_new_thread(kStack, "create-generated-context", [&] {
    ++runs;
    body_thread = std::this_thread::get_id();
#if defined(__linux__)
    pthread_attr_t attr;
    // A failed ASSERT leaves just this lambda; stack_size then stays 0 and the size check below
    // fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
#else
    stack_size = kStack;
#endif
  });
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(runs, 1);  // joined before returning: the write is visible here
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_GE(stack_size, kStack);
}

}  // namespace
}  // namespace vorlena::shell
