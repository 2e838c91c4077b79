/*
 * Builds the text of an invocation key: generate fills a byte array from the operating system, or
 * passes that failure on, and from_bytes encodes the array with z85_encode.
 */
#include "bridge/invocation_key.h"

#include "base/os_random.h"

namespace vorlena::bridge {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                                (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    // Bytes 00 00 00 56 (hex) give the value 86, whose digits 0, 0, 0, 1, 1 become "00011".
    for (std::uint32_t divisor : {52200625u, 614125u, 7225u, 85u, 1u}) text += kZ85Alphabet[value / divisor % 85];
  }
  return text;
}

Result<InvocationKey> InvocationKey::generate() {
  std::array<std::uint8_t, kByteCount> bytes{};
  if (auto filled = base::fill_os_random(bytes); !filled) {
    return Error{"unable to read the OS random source: " + filled.error().message};
  }
  return from_bytes(bytes);
}

InvocationKey InvocationKey::from_bytes(std::span<const std::uint8_t, kByteCount> bytes) {
  // The encoder cannot refuse here: the span's fixed 16 bytes are a multiple of four.
  return InvocationKey(*z85_encode(bytes));
}

}  // namespace vorlena::bridge
