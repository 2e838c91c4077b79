#include "web/glob.h"

#include <cstdint>

#include "base/utf8.h"

namespace vorlena::web {

namespace {

// Decodes one UTF-8 code point at `i` and moves past it. Ill-formed bytes are
// taken one at a time, as a code point of their own value plus 0x110000, so
// they only ever match themselves.
char32_t next_char(std::string_view s, std::size_t& i) {
  const base::Utf8Sequence sequence = base::read_utf8(s, i);
  if (!sequence.well_formed) return 0x110000u + static_cast<std::uint8_t>(s[i++]);
  i += sequence.length;
  return sequence.code_point;
}

// Where the class that opens at `open` ("[") closes, or npos when it never does.
std::size_t class_end(std::string_view p, std::size_t open) {
  std::size_t i = open + 1;
  if (i < p.size() && p[i] == '!') ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a member
  while (i < p.size() && p[i] != ']') ++i;
  return i < p.size() ? i : std::string_view::npos;
}

bool class_matches(std::string_view body, char32_t c) {
  bool negated = false;
  std::size_t i = 0;
  if (i < body.size() && body[i] == '!') {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < body.size()) {
    const char32_t lo = next_char(body, i);
    char32_t hi = lo;
    // "-" between two members makes a range; first or last it is a member.
    if (!(first && lo == '-') && i + 1 < body.size() && body[i] == '-') {
      std::size_t j = i + 1;
      hi = next_char(body, j);
      i = j;
    }
    first = false;
    if (lo <= c && c <= hi) found = true;
  }
  return found != negated;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  // Where to resume after the last "*": the pattern just past it, and the
  // text position it currently stands for.
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      std::size_t next_t = t;
      const char32_t tc = next_char(text, next_t);
      bool matched = false;
      std::size_t next_p = p;
      if (pc == '?') {
        matched = true;
        next_p = p + 1;
      } else if (pc == '[' && class_end(pattern, p) != std::string_view::npos) {
        const std::size_t close = class_end(pattern, p);
        matched = class_matches(pattern.substr(p + 1, close - p - 1), tc);
        next_p = close + 1;
      } else {
        matched = next_char(pattern, next_p) == tc;
      }
      if (matched) {
        p = next_p;
        t = next_t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // Let the last "*" swallow one more character and try again from there.
    next_char(text, star_t);
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorlena::web
