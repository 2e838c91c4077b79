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
  url_ = std::move(url);
  pending_ = false;
}

void TopDocument::process_ended() {
  url_.reset();
  pending_ = false;
}

std::optional<std::string> TopDocument::judge(std::string_view reported_url) const {
  if (!url_) return std::nullopt;
  const auto reported = web::Url::parse(reported_url);
  const auto committed = web::Url::parse(*url_);
  if (!reported || !committed || !same_site(*reported, *committed)) return std::nullopt;
  return std::string(reported_url);
}

}  // namespace vorlena::platform::gtk
