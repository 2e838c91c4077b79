// The address a call comes from, parsed once per document: a page makes call
// after call from the same document, so the Origin header of the scheme
// transport and the posting document's address of the message transport are
// the same text each time, and parsing it is a large share of reading a call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "web/url.h"

namespace vorlena::bridge {

// web::Url::parse(text) as a shared record, null when it fails.
std::shared_ptr<const web::Url> shared_url(std::string_view text);

class AddressCache {
 public:
  // What web::Url::parse(text) gives (null when it fails), from the last
  // text when it is the same: then the same record, shared, not a copy.
  // Safe to call from any thread.
  std::shared_ptr<const web::Url> parse(std::string_view text);

 private:
  std::mutex mutex_;
  bool filled_ = false;
  std::string text_;
  std::shared_ptr<const web::Url> url_;
};

}  // namespace vorlena::bridge
