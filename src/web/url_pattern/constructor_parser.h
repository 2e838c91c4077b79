// The constructor string parser: a string like "https://*.example.com/app/*" as a URLPatternInit.
#pragma once

#include <string_view>

#include "base/result.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::web {

// The members the string names; a relative string has no protocol.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace vorlena::web
