// Processing a URLPatternInit: members filled from a base URL, an input's members canonicalised.
#pragma once

#include "base/result.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::web {

// Pattern: the members stay pattern strings; Url: they are an input to match.
enum class InitType { Pattern, Url };

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace vorlena::web
