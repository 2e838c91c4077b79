// What the URL pattern rooms share: ASCII tests, the special schemes, the error of bad input.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace vorlena::web {

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

inline constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

inline Error type_error(std::string message) { return Error{std::move(message)}; }

inline bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace vorlena::web
