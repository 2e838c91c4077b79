// The operating system's random source; each platform layer implements it
// (getrandom on Linux, ProcessPrng on Windows).
#pragma once

#include <cstdint>
#include <span>

namespace vorlena::shell {

// Fills `out` with cryptographically secure random bytes. Does not return on
// failure: the program cannot run without its key, so the process ends with
// status 101 after one line on the standard error stream.
void fill_os_random(std::span<std::uint8_t> out);

}  // namespace vorlena::shell
