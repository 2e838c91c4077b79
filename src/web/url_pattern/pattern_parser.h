// The pattern string parser: a component's pattern string as a list of parts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vorlena::web {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name, prefix, suffix;
};

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};
inline const PatternOptions kDefaultOptions{};
inline const PatternOptions kHostnameOptions{".", "", false};
inline const PatternOptions kPathnameOptions{"/", "/", false};

// Canonicalises the fixed text of a component (see canonicalize.h).
using Encoder = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const Encoder& encode);

}  // namespace vorlena::web
