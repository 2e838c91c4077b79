// The per-run invocation key check that every page call passes on either
// transport before anything else looks at it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorlena::bridge {

// Writes one diagnostic line (without its newline) to wherever the shell
// reports; by default the standard error stream.
using LogSink = std::function<void(std::string_view line)>;
LogSink stderr_log_sink();

// Byte-for-byte and length comparison whose running time depends only on the
// expected key's length, never on where the first difference lies.
bool invocation_keys_equal(std::string_view expected, std::string_view received);

enum class KeyVerdict { Accept, Drop };

// Compares the key a call carried with the run's key. On a mismatch it logs one
// line naming the value received (never the expected key) and says Drop: the
// call then gets no reply of any kind.
KeyVerdict check_invocation_key(std::string_view expected, std::string_view received, const LogSink& log);

}  // namespace vorlena::bridge
