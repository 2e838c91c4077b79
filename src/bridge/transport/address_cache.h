// The address a call comes from, parsed once per document: a page makes call
// after call from the same document, so the Origin header of the scheme
// transport and the posting document's address of the message transport are
// the same text each time, and parsing it is a large share of reading a call.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.h"

namespace vorlena::bridge {

class AddressCache {
 public:
  // What web::Url::parse(text) gives, from the last text when it is the same.
  // Safe to call from any thread.
  std::optional<web::Url> parse(std::string_view text);

 private:
  std::mutex mutex_;
  bool filled_ = false;
  std::string text_;
  std::optional<web::Url> url_;
};

}  // namespace vorlena::bridge
