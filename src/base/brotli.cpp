/*
 * Decompresses a whole in-memory Brotli stream by running the streaming decoder over it and
 * gathering its output, 16 KiB at a time, in a growing vector.
 */
#include "base/brotli.h"

#include <memory>

#include <brotli/decode.h>

namespace vorlena::base {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t chunk[16384];
  while (true) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    // The decoder advances next_in and lowers available_in itself, so both live outside the loop,
    // while the output window starts afresh at chunk each round.
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // next_out marks the end of what this round wrote, so a partly filled chunk adds just its own
    // bytes.
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole input was given: it is truncated
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

}  // namespace vorlena::base
