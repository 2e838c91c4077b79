// Whether a page whose web process ended is reloaded by itself: at most one
// automatic reload in five minutes, so a page that makes its process end
// whenever it loads never sets the window spinning. After that the crash page
// stays until the user reloads. Shared by both engine adapters (WebKitGTK's
// web-process-terminated, WebView2's ProcessFailed); the caller passes the
// time, so tests drive the clock.
#pragma once

#include <chrono>
#include <optional>

namespace vorlena::engine {

class CrashReloadPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::minutes(5);

  enum class Action { Reload, ShowCrashPage };

  // The web process ended at `now`: Reload when no automatic reload happened
  // in the last five minutes (and counts this one), else ShowCrashPage.
  // A reload the user asks for is not counted and does not reset the count.
  Action on_process_ended(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_automatic_reload_;
};

}  // namespace vorlena::engine
