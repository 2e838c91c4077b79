#include "bridge/transport/key_check.h"

#include <cstdio>

#include "bridge/transport/wire_format.h"

namespace vorlena::bridge {

LogSink stderr_log_sink() {
  return [](std::string_view line) {
    // One write per line so that lines from several threads never interleave.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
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
    // one line whatever bytes it holds.
    log("vorlena: dropped a page call carrying a wrong __DESK_INVOKE_KEY__: " + json_quote(received));
  }
  return KeyVerdict::Drop;
}

}  // namespace vorlena::bridge
