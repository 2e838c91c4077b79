// Generation from parsed parts: a component's regular expression and normalised pattern string.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/url_pattern/pattern_parser.h"

namespace vorlena::web {

std::string escape_regexp_string(std::string_view s);
std::string escape_pattern_string(std::string_view s);

// The regular expressions of a segment wildcard (":name") and a full
// wildcard ("*").
std::string segment_wildcard_regexp(const PatternOptions& options);
inline constexpr std::string_view kFullWildcardRegexp = ".*";

// The regular expression source and its group names in order.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const PatternOptions& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

}  // namespace vorlena::web
