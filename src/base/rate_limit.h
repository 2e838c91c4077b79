// At most so many events in any span of time: a sliding window over the
// times of the last events let through. For what a page can make the shell
// do over and over (notifications, diagnostic lines), so a flood is cut
// short. The caller passes the time, so tests drive the clock. Not
// thread-safe: callers that share one hold a lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace vorlena::base {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // `most` events (at least one) in any span of `per`.
  RateLimit(std::size_t most, Clock::duration per) : most_(most ? most : 1), per_(per) {}

  // True, and counted, when fewer than `most` events were let through in the
  // `per` before `now`; false, and not counted, otherwise.
  bool allow(Clock::time_point now) {
    while (!times_.empty() && now - times_.front() >= per_) times_.pop_front();
    if (times_.size() >= most_) return false;
    times_.push_back(now);
    return true;
  }

  // True when nothing let through is still within its span at `now`: the
  // limit may be forgotten.
  bool idle(Clock::time_point now) const { return times_.empty() || now - times_.back() >= per_; }

 private:
  std::size_t most_;
  Clock::duration per_;
  std::deque<Clock::time_point> times_;
};

}  // namespace vorlena::base
