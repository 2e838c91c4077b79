#include "bridge/transport/key_check.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "base/rate_limit.h"

#include "bridge/transport/wire_format.h"

namespace vorlena::bridge {

namespace {

// What the copies of one rate-limited sink share.
class LimitedLog {
 public:
  LimitedLog(LogSink out, std::size_t most, std::chrono::steady_clock::duration per,
             std::function<std::chrono::steady_clock::time_point()> now)
      : out_(std::move(out)), now_(std::move(now)), limit_(most, per) {}

  ~LimitedLog() {
    if (left_out_) out_(left_out_line());
  }

  void write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!limit_.allow(now_())) {
      ++left_out_;
      return;
    }
    if (left_out_) {
      out_(left_out_line());
      left_out_ = 0;
    }
    out_(line);
  }

 private:
  std::string left_out_line() const {
    return "vorlena: " + std::to_string(left_out_) + " more such lines left out";
  }

  LogSink out_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex mutex_;
  base::RateLimit limit_;
  std::size_t left_out_ = 0;
};

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

LogSink rate_limited_log(LogSink out, std::size_t most, std::chrono::steady_clock::duration per,
                         std::function<std::chrono::steady_clock::time_point()> now) {
  auto shared = std::make_shared<LimitedLog>(std::move(out), most, per, std::move(now));
  return [shared](std::string_view line) { shared->write(line); };
}

LogSink stderr_log_sink() {
  return rate_limited_log(
      [](std::string_view line) {
        // One write per line so that lines from several threads never interleave.
        std::string text(line);
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      },
      kMostLogLinesPerSecond, std::chrono::seconds(1), [] { return std::chrono::steady_clock::now(); });
}

bool invocation_keys_equal(std::string_view expected, std::string_view received) {
  unsigned difference = expected.size() == received.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A shorter received key is read at a fixed index so that every round does
    // the same work.
    const unsigned char theirs = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ theirs;
  }
  return difference == 0;
}

KeyVerdict check_invocation_key(std::string_view expected, std::string_view received, const LogSink& log) {
  if (invocation_keys_equal(expected, received)) return KeyVerdict::Accept;
  if (log) {
    // The value comes from a page: written as a JSON string so that it stays on
    // one line whatever bytes it holds, and cut, so a page cannot fill it.
    const std::string_view shown = cut_at_character(received, kLoggedKeyBytes);
    std::string line = "vorlena: dropped a page call carrying a wrong __DESK_INVOKE_KEY__: " + json_quote(shown);
    if (shown.size() < received.size()) {
      line += " (its first " + std::to_string(shown.size()) + " of " + std::to_string(received.size()) + " bytes)";
    }
    log(line);
  }
  return KeyVerdict::Drop;
}

}  // namespace vorlena::bridge
