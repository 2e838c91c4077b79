/*
 * Covers what happens around a wrong invocation key: check_invocation_key returns a drop verdict
 * and writes one log line, and rate_limited_log keeps such lines from flooding the log. The
 * limiter tests use a clock the test moves by hand, so no real time passes.
 */
#include "bridge/transport/key_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vorlena::bridge {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kPrefix = "vorlena: dropped a page call carrying a wrong __DESK_INVOKE_KEY__: ";

TEST(WrongKeyLine, ShowsAtMostTheFirst64BytesOfTheValue) {
  struct Case {
    std::string received;
    std::string shown;  // after the prefix
  };
  const std::string sixty_four(64, 'k');
  const std::string accents(40, 'a');  // then two-byte characters across byte 64
  std::string across = accents;
  for (int i = 0; i < 20; ++i) across += "\xc3\xa9";
  const Case cases[] = {
      {"guess", "\"guess\""},
      {sixty_four, "\"" + sixty_four + "\""},
      {sixty_four + "x", "\"" + sixty_four + "\" (its first 64 of 65 bytes)"},
      {std::string(1 << 20, 'z'), "\"" + std::string(64, 'z') + "\" (its first 64 of 1048576 bytes)"},
      // Cut before a character that would not fit whole: 40 + 12 * 2 = 64.
      {across, "\"" + accents + [] { std::string e; for (int i = 0; i < 12; ++i) e += "\xc3\xa9"; return e; }() +
                   "\" (its first 64 of 80 bytes)"},
      {across.substr(0, 65) + "tail", "\"" + across.substr(0, 64) + "\" (its first 64 of 69 bytes)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // The drop verdict and the log line go together. The line quotes the received value, and a
    // value over 64 bytes is cut with its full size added, so even the one-megabyte case gives a
    // short line.
    EXPECT_EQ(check_invocation_key(kKey, c.received, [&](std::string_view l) { lines.emplace_back(l); }),
              KeyVerdict::Drop);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(kPrefix) + c.shown) << c.received.size();
  }
}

TEST(WrongKeyLine, AFloodIsCutToAFewLinesASecondAndCounted) {
  std::vector<std::string> lines;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  {
    // Five lines a second pass. Of the 20 sent at once 15 are held back, and the one at 999 ms
    // makes 16. At exactly one second the window is free again, so that count is written ahead of
    // the next line.
    LogSink log = rate_limited_log([&](std::string_view l) { lines.emplace_back(l); }, 5, 1s, [&] { return now; });
    LogSink copy = log;  // the scheme transport's and the message transport's share one limit
    for (int i = 0; i < 20; ++i) (i % 2 ? log : copy)("line " + std::to_string(i));
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}));

    now += 999ms;
    log("still the same second");
    EXPECT_EQ(lines.size(), 5u);

    now += 1ms;
    log("next second");
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4",
                                               "vorlena: 16 more such lines left out", "next second"}));
    lines.clear();
    // One place is taken by "next second", so four of the seven pass and three are counted. The
    // notice about the 16 takes no place.
    for (int i = 0; i < 7; ++i) log("again");
    EXPECT_EQ(lines.size(), 4u);  // the window slides: "next second" still counts in it
  }
  // The last count is written when the sink goes, not lost.
  EXPECT_EQ(lines.back(), "vorlena: 3 more such lines left out");
}

}  // namespace
}  // namespace vorlena::bridge
