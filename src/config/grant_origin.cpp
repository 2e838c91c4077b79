#include "config/capability_set.h"

#include <utility>

#include "web/url.h"
#include "web/url_pattern/url_pattern.h"

namespace vorlena::config {

Result<GrantOrigin> GrantOrigin::remote(std::string pattern_source) {
  auto pattern = web::UrlPattern::create(pattern_source);
  if (!pattern) return Error{"remote grant pattern '" + pattern_source + "': " + pattern.error().message};
  GrantOrigin context;
  context.kind = Kind::Remote;
  context.pattern_source = std::move(pattern_source);
  context.pattern = std::make_shared<const web::UrlPattern>(std::move(*pattern));
  return context;
}

bool GrantOrigin::matches_remote(const web::Url& page_url) const {
  return kind == Kind::Remote && pattern && pattern->test(page_url);
}

}  // namespace vorlena::config
