#include "bridge/transport/address_cache.h"

namespace vorlena::bridge {

std::shared_ptr<const web::Url> shared_url(std::string_view text) {
  auto url = web::Url::parse(text);
  return url ? std::make_shared<const web::Url>(std::move(*url)) : nullptr;
}

std::shared_ptr<const web::Url> AddressCache::parse(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!filled_ || text != text_) {
    url_ = shared_url(text);
    text_.assign(text);
    filled_ = true;
  }
  return url_;
}

}  // namespace vorlena::bridge
