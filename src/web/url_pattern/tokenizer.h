// The pattern string tokenizer: a pattern's code points as tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorlena::web {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  std::size_t index;  // code-point index into the input
  std::string value;  // UTF-8
};

// Strict fails on the first bad token; Lenient turns it into an InvalidChar
// token, as the constructor string parser asks.
enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::u32string_view in, TokenizePolicy policy);

// Whether `c` may be part of a ":name" (at its start when `first`).
bool is_valid_name_code_point(char32_t c, bool first);

// Code points [begin, end) of `text` as UTF-8.
std::string utf8_substr(std::u32string_view text, std::size_t begin, std::size_t end);

}  // namespace vorlena::web
