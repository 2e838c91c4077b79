/*
 * Limits automatic reloads by remembering when the last one happened.
 */
#include "engine/window_rules/crash_reload_policy.h"

namespace vorlena::engine {

CrashReloadPolicy::Action CrashReloadPolicy::on_process_ended(Clock::time_point now) {
  // Returns before the time is stored, so further crashes don't extend the wait.
  if (last_automatic_reload_ && now - *last_automatic_reload_ < kInterval) return Action::ShowCrashPage;
  last_automatic_reload_ = now;
  return Action::Reload;
}

}  // namespace vorlena::engine
