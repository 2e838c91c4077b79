// The per-run invocation key check that every page call passes on either
// transport before anything else looks at it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorlena::bridge {

// Writes one diagnostic line (without its newline) to wherever the shell
// reports; by default the standard error stream.
using LogSink = std::function<void(std::string_view line)>;

// The standard error stream, at most kMostLogLinesPerSecond lines a second
// (rate_limited_log): a page that sends wrong keys in a loop cannot flood it.
inline constexpr std::size_t kMostLogLinesPerSecond = 5;
LogSink stderr_log_sink();

// `out`, letting through at most `most` lines in any span of `per` by the
// clock `now`, from any thread. The lines left out are counted: the next
// line let through, or the end of the last copy of the sink, is preceded by
// one line with their count.
LogSink rate_limited_log(LogSink out, std::size_t most, std::chrono::steady_clock::duration per,
                         std::function<std::chrono::steady_clock::time_point()> now);

// Byte-for-byte and length comparison whose running time depends only on the
// expected key's length, never on where the first difference lies.
bool invocation_keys_equal(std::string_view expected, std::string_view received);

enum class KeyVerdict { Accept, Drop };

// Compares the key a call carried with the run's key. On a mismatch it logs one
// line naming the value received, at most its first kLoggedKeyBytes bytes
// (never the expected key), and says Drop: the call then gets no reply of
// any kind.
inline constexpr std::size_t kLoggedKeyBytes = 64;
KeyVerdict check_invocation_key(std::string_view expected, std::string_view received, const LogSink& log);

}  // namespace vorlena::bridge
