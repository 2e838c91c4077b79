// Percent-decoding and UTF-8 repair for text that reaches the core from URLs
// and from embedded files.
#pragma once

#include <string>
#include <string_view>

namespace vorlena::shell {

// Percent-decodes to raw bytes: "%" followed by two hex digits becomes that
// byte; every other byte, a lone "%" included, is kept as it is.
std::string percent_decode_bytes(std::string_view input);

// Percent-decodes and then decodes the bytes as UTF-8, so the result is always
// valid UTF-8: sequences that are not become U+FFFD.
std::string percent_decode_utf8(std::string_view input);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// UTF-8 decode with replacement, as browsers decode UTF-8: every maximal
// ill-formed subsequence becomes one U+FFFD. A byte-order mark is kept.
std::string repair_utf8(std::string_view bytes);

}  // namespace vorlena::shell
