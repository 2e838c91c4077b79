#include "bridge/transport/address_cache.h"

namespace vorlena::bridge {

std::optional<web::Url> AddressCache::parse(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!filled_ || text != text_) {
    url_ = web::Url::parse(text);
    text_.assign(text);
    filled_ = true;
  }
  return url_;
}

}  // namespace vorlena::bridge
