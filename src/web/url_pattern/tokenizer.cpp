// The pattern string tokenizer: a pattern's code points as tokens.
#include "web/url_pattern/tokenizer.h"

#include "base/utf8.h"
#include "web/url_pattern/shared.h"

namespace vorlena::web {

namespace {

// Splits a pattern into tokens in one pass from left to right, each branch of the loop choosing
// the token from the current code point. All scanning is done in code points, while token values
// are stored as UTF-8. Two local helpers of tokenize share the cursor: one appends a token and
// advances, the other ends the run or appends an InvalidChar token, depending on the policy. A
// successful list always closes with an End token, on which the pattern parser relies. Regular
// expression groups are checked only for their outer shape, not for valid syntax.
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The standard asks for ID_Start / ID_Continue; see the header for the
// approximation used beyond ASCII.
bool is_identifier_like_non_ascii(char32_t c) {
  if (c < 0x80) return false;
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation
  if (c >= 0x2190 && c <= 0x2BFF) return false;  // arrows, maths, technical, boxes, shapes, dingbats
  if (c >= 0x2E00 && c <= 0x2E7F) return false;  // supplemental punctuation
  if (c >= 0x3000 && c <= 0x3003) return false;  // ideographic space and punctuation
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
  // The inner range stays allowed although the blocks around it are excluded.
  if (c >= 0xFE10 && c <= 0xFE6F && !(c >= 0xFE20 && c <= 0xFE2F)) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  if (c >= 0xF0000) return false;                  // private use planes
  // Works by exclusion: a code point in none of the ranges above is accepted.
  return true;
}

}  // namespace

bool is_valid_name_code_point(char32_t c, bool first) {
  if (is_ascii_alpha(c) || c == '$' || c == '_') return true;
  // Digits may continue a name but not start one: ":a1" is the name "a1", while ":1" has no name.
  // The two joiners must be admitted here, because the range test below rejects them.
  if (!first && (is_ascii_digit(c) || c == 0x200C || c == 0x200D)) return true;
  if (c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C) return true;  // Other_ID_Start
  return is_identifier_like_non_ascii(c);
}

std::string utf8_substr(std::u32string_view text, std::size_t begin, std::size_t end) {
  return base::encode_utf8(text.substr(begin, end - begin));
}

Result<std::vector<Token>> tokenize(std::u32string_view in, TokenizePolicy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const std::size_t n = in.size();
  // The token records the cursor before it moves, so its position is where the syntax starts even
  // if the value leaves that out: ":id" at position 5 gives index 5 and value "id".
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back(Token{type, index, utf8_substr(in, value_pos, value_pos + value_len)});
    index = next;
  };
  std::string failure;
  // A tokenizing error: fatal in strict mode, an invalid-char token otherwise.
  auto error = [&](std::size_t next, std::size_t value_pos, const char* what) {
    if (policy == TokenizePolicy::Strict) {
      failure = std::string(what) + " at index " + std::to_string(index);
      return false;
    }
    add(TokenType::InvalidChar, next, value_pos, next - value_pos);
    return true;
  };
  while (index < n) {
    const char32_t c = in[index];
    const std::size_t next = index + 1;
    if (c == '*') {
      add(TokenType::Asterisk, next, index, 1);
    } else if (c == '+' || c == '?') {
      add(TokenType::OtherModifier, next, index, 1);
    } else if (c == '\\') {
      if (index == n - 1) {
        if (!error(next, index, "trailing escape character")) return type_error(failure);
        continue;
      }
      // Covers two code points but keeps only the second, so "\*" yields the value "*" with the
      // position of the backslash.
      add(TokenType::EscapedChar, next + 1, next, 1);
    } else if (c == '{') {
      add(TokenType::Open, next, index, 1);
    } else if (c == '}') {
      add(TokenType::Close, next, index, 1);
    } else if (c == ':') {
      std::size_t pos = next;
      while (pos < n && is_valid_name_code_point(in[pos], pos == next)) ++pos;
      if (pos <= next) {
        if (!error(next, index, "missing parameter name")) return type_error(failure);
        continue;
      }
      // The name runs as far as its code points are valid, so ":id.html" gives "id" and leaves
      // ".html" as characters.
      add(TokenType::Name, pos, next, pos - next);
    } else if (c == '(') {
      // Finds the matching parenthesis by counting depth. "(a(?:b)c)" rises to 2 at the inner
      // group, and only the last ")" brings it to 0, giving the value "a(?:b)c".
      int depth = 1;
      std::size_t pos = next;
      const std::size_t start = pos;
      const char* bad = nullptr;
      while (pos < n) {
        const char32_t r = in[pos];
        if (r >= 0x80) {
          bad = "non-ASCII character in regular expression group";
          break;
        }
        if (pos == start && r == '?') {
          bad = "regular expression group starts with '?'";
          break;
        }
        if (r == '\\') {
          // An escape is skipped as a pair, so the first ")" in "(\))" does not close the group
          // and the value is "\)".
          if (pos == n - 1 || in[pos + 1] >= 0x80) {
            bad = "invalid escape in regular expression group";
            break;
          }
          pos += 2;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          // An inner parenthesis must be followed by "?", so "(a(?:b))" passes and "(a(b))" fails.
          if (pos == n - 1 || in[pos + 1] != '?') {
            bad = "capturing group inside a regular expression group";
            break;
          }
        }
        ++pos;
      }
      if (!bad && depth != 0) bad = "unbalanced regular expression group";
      // The cursor is one past the closing parenthesis by now, so the difference is the length of
      // the body; "()" gives 0.
      if (!bad && pos - start - 1 == 0) bad = "empty regular expression group";
      if (bad) {
        // In lenient mode only the "(" becomes invalid, and scanning resumes right after it with
        // the body read as ordinary pattern text.
        if (!error(start, index, bad)) return type_error(failure);
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::Char, next, index, 1);
    }
  }
  tokens.push_back(Token{TokenType::End, index, {}});
  return tokens;
}

}  // namespace vorlena::web
