#include "config/capability_set.h"

#include <utility>

#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::context {

Result<GrantContext> GrantContext::remote(std::string pattern_source) {
  auto pattern = url::UrlPattern::create(pattern_source);
  if (!pattern) return Error{"remote grant pattern '" + pattern_source + "': " + pattern.error().message};
  GrantContext context;
  context.kind = Kind::Remote;
  context.pattern_source = std::move(pattern_source);
  context.pattern = std::make_shared<const url::UrlPattern>(std::move(*pattern));
  return context;
}

bool GrantContext::matches_remote(const url::Url& page_url) const {
  return kind == Kind::Remote && pattern && pattern->test(page_url);
}

}  // namespace vorlena::context
