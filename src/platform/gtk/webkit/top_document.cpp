#include "platform/gtk/webkit/top_document.h"

#include <utility>

#include "web/url.h"

namespace vorlena::platform::gtk {
namespace {

// Scheme, host and port: the site a document belongs to, also for schemes
// whose origin the URL standard calls opaque (the local origin's desk://).
bool same_site(const web::Url& a, const web::Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

}  // namespace

void TopDocument::committed(std::string url) {
  parsed_ = web::Url::parse(url);
  url_ = std::move(url);
  pending_ = false;
  ++generation_;
  last_reported_.reset();
}

void TopDocument::process_ended() {
  url_.reset();
  parsed_.reset();
  pending_ = false;
  last_reported_.reset();
  reported_ = {};
}

std::shared_ptr<const std::string> TopDocument::address_of(std::string_view relay, std::string_view reported) {
  if (relay.empty()) return nullptr;
  // Newest first: a document posts call after call under one token.
  std::size_t at = next_reported_;
  for (std::size_t left = reported_.size(); left > 0; --left) {
    at = (at + reported_.size() - 1) % reported_.size();
    Reported& known = reported_[at];
    if (!known.address || known.relay != relay) continue;
    if (reported.empty()) return known.address;
    known = {};  // one token, one address: a second one is never judged by the first
  }
  if (reported.empty()) return nullptr;
  Reported& slot = reported_[next_reported_];
  next_reported_ = (next_reported_ + 1) % reported_.size();
  slot.relay = relay;
  slot.address = std::make_shared<const std::string>(reported);
  return slot.address;
}

bool TopDocument::accepts(std::string_view reported_url) const {
  if (!url_) return false;
  if (last_reported_ != reported_url) {
    const auto reported = web::Url::parse(reported_url);
    last_same_site_ = reported && parsed_ && same_site(*reported, *parsed_);
    last_reported_ = std::string(reported_url);
  }
  return last_same_site_;
}

}  // namespace vorlena::platform::gtk
