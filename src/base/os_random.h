// The operating system's random source; each platform layer implements it
// (getrandom on Linux, ProcessPrng on Windows).
#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>

namespace vorlena::base {

// Fills `out` with cryptographically secure random bytes; the error says why
// the system's source could not be read.
Result<void> fill_os_random(std::span<std::uint8_t> out);

}  // namespace vorlena::base
