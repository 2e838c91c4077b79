// Brotli (RFC 7932) decompression of the files compiled into the program. The
// one place that depends on a decoder library, so a build without the packaged
// decoder can supply its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlena::shell {

// The decompressed bytes of one complete Brotli stream; nothing when the input
// is not exactly one valid stream (truncated, corrupted or followed by more bytes).
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace vorlena::shell
