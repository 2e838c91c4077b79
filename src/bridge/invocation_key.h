// The per-run key that every page call carries and the host compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorlena::bridge {

// The Z85 alphabet (ZeroMQ RFC 32), in digit order.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 text of `bytes`: each group of four bytes, read big-endian, becomes five
// base-85 digits, most significant first. Nothing when the length is not a
// multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// 16 random bytes as 20 Z85 characters; made once per run, never stored.
class InvocationKey {
 public:
  static constexpr std::size_t kByteCount = 16;
  static constexpr std::size_t kTextLength = 20;

  // A fresh key from the operating system's random source.
  static Result<InvocationKey> generate();
  static InvocationKey from_bytes(std::span<const std::uint8_t, kByteCount> bytes);

  const std::string& text() const { return text_; }

 private:
  explicit InvocationKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace vorlena::bridge
