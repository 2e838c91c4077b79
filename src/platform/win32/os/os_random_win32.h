// The Windows random source behind shell/os_random.h, with its two ways in
// view for tests.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace vorlena::platform::win32 {

enum class RandomSource { ProcessPrng, BCryptGenRandom };

// Fills `bytes` from ProcessPrng when bcryptprimitives.dll offers it, else
// from BCryptGenRandom; says which one it used.
Result<RandomSource> fill_random_from_system(std::span<std::uint8_t> bytes);

// BCryptGenRandom with the system-preferred RNG alone, so tests reach the
// fallback on systems that do have ProcessPrng.
Result<void> fill_random_fallback(std::span<std::uint8_t> bytes);

}  // namespace vorlena::platform::win32
