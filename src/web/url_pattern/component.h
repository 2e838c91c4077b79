// One pattern component: compiled from its pattern string, matched against a URL's component.
#pragma once

#include <string_view>

#include "base/result.h"
#include "web/url_pattern/pattern_parser.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::web {

Result<UrlPattern::CompiledComponent> compile_component(std::string_view input, const Encoder& encode,
                                                        const PatternOptions& options);

}  // namespace vorlena::web
