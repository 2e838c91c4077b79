#include "engine/window_rules/crash_reload_policy.h"

#include <gtest/gtest.h>

namespace vorlena::engine {
namespace {

using Action = CrashReloadPolicy::Action;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(CrashReloadPolicyTest, OneAutomaticReloadInFiveMinutes) {
  // Times are offsets from the first end; each row is one more end of the
  // web process, seen by the same policy.
  struct Case {
    CrashReloadPolicy::Clock::duration at;
    Action expected;
  };
  const Case cases[] = {
      {seconds(0), Action::Reload},                      // the first end is reloaded
      {seconds(1), Action::ShowCrashPage},               // a loop stops at once
      {minutes(4) + seconds(59), Action::ShowCrashPage}, // also late in the window
      {minutes(5), Action::Reload},                      // five minutes after the last reload
      {minutes(6), Action::ShowCrashPage},               // the window restarts at that reload
      {minutes(9) + seconds(59), Action::ShowCrashPage}, // crash pages do not move it
      {minutes(10), Action::Reload},
  };
  CrashReloadPolicy policy;
  const auto start = CrashReloadPolicy::Clock::time_point{} + minutes(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.at).count());
    EXPECT_EQ(policy.on_process_ended(start + c.at), c.expected);
  }
}

TEST(CrashReloadPolicyTest, FirstEndIsReloadedWhateverTheClockReads) {
  // A steady clock may start anywhere, zero included: "no reload yet" is not
  // told by a zero time.
  CrashReloadPolicy at_zero;
  EXPECT_EQ(at_zero.on_process_ended(CrashReloadPolicy::Clock::time_point{}), Action::Reload);
  EXPECT_EQ(at_zero.on_process_ended(CrashReloadPolicy::Clock::time_point{} + seconds(10)), Action::ShowCrashPage);
}

}  // namespace
}  // namespace vorlena::engine
