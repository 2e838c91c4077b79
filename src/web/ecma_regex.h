// A small backtracking regular-expression matcher with ECMAScript syntax and
// semantics in unicode-sets mode (the `v` flag), working over code points.
//
// It exists for URL patterns, whose regular-expression groups are ECMAScript
// regular expressions compiled with the `v` flag (plus `i` for ignoreCase).
//
// Supported: alternation, greedy and lazy quantifiers (? * + {n} {n,} {n,m}),
// capturing, non-capturing and named groups, backreferences (\1, \k<name>),
// ^ $ \b \B, lookahead and lookbehind (positive and negative), the dot, the
// escapes \d \D \w \W \s \S \t \n \v \f \r \0 \cX \xHH \uHHHH \u{H...} and
// identity escapes of syntax characters, and unicode-sets classes with
// nesting, ranges, intersection (&&) and subtraction (--).
//
// Limits, each reported as a compile error rather than a wrong match:
// - Unicode property escapes (\p{...}, \P{...}) and class string
//   disjunctions (\q{...}) are not supported.
// - Pattern modifiers ((?i:...)) are not supported.
// - Groups, lookarounds and classes nest at most 256 deep.
// Limits that change results:
// - Case-insensitive matching folds ASCII, Latin-1, Latin Extended-A, Greek and
//   Cyrillic; other scripts match case-sensitively.
// - Lookbehind is matched forwards from each earlier start position, so its
//   captures may differ from a backward-matching engine (whether it matches
//   does not).
// - A match that needs more than kStepLimit steps or kDepthLimit nested
//   backtracking frames is abandoned and reported as no match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorlena::web {

class EcmaRegex {
 public:
#ifdef DESK_REGEX_STEP_LIMIT
  // Fuzz builds lower it so that inputs which run into the limit stay cheap.
  static constexpr std::size_t kStepLimit = DESK_REGEX_STEP_LIMIT;
#else
  static constexpr std::size_t kStepLimit = 1'000'000;
#endif
  static constexpr std::size_t kDepthLimit = 1'000;

  // One capture as code-point offsets into the subject; begin < 0 when the
  // group did not take part in the match.
  struct Capture {
    std::ptrdiff_t begin = -1;
    std::ptrdiff_t end = -1;
    bool matched() const { return begin >= 0; }
  };

  // Compiles `pattern` (code points) with the `v` flag, plus `i` when
  // `ignore_case`. Syntax errors come back as an Error naming the problem.
  static Result<EcmaRegex> compile(std::u32string_view pattern, bool ignore_case = false);

  // Searches `subject` like RegExp.prototype.exec from index 0. On a match,
  // fills `captures` (index 0 is the whole match) when it is not null.
  bool exec(std::u32string_view subject, std::vector<Capture>* captures = nullptr) const;

  // Number of capturing groups, not counting the whole match.
  std::size_t capture_count() const;
  // Group names by capture index (1-based; empty for unnamed groups).
  const std::vector<std::string>& group_names() const;

  EcmaRegex(EcmaRegex&&) noexcept;
  EcmaRegex& operator=(EcmaRegex&&) noexcept;
  ~EcmaRegex();

  struct Program;

 private:
  explicit EcmaRegex(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
};

}  // namespace vorlena::web
