// Percent-decoding of text that reaches the core from URLs.
#pragma once

#include <string>
#include <string_view>

namespace vorlena::web {

// Percent-decodes to raw bytes: "%" followed by two hex digits becomes that
// byte; every other byte, a lone "%" included, is kept as it is.
std::string percent_decode_bytes(std::string_view input);

// Percent-decodes and then decodes the bytes as UTF-8, so the result is always
// valid UTF-8: sequences that are not become U+FFFD.
std::string percent_decode_utf8(std::string_view input);

}  // namespace vorlena::web
