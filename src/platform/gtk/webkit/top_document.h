// The document a web view shows in its top frame, as the host must judge
// what that document does. The engine's own address (the view's URI) is the
// address being loaded while a navigation is pending; what a document
// posts, or asks for, belongs to the document that is committed, and only
// to it. Plain C++: the unit tests take it as it is. Used on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.h"

namespace vorlena::platform::gtk {

class TopDocument {
 public:
  // A top-level navigation started (or was redirected): until it commits,
  // the committed document stays the one that acts.
  void navigation_started() { pending_ = true; }
  // The navigation's document is the committed one now, at `url`.
  void committed(std::string url);
  // The navigation ended without a new document (failed, stopped, became a
  // download): nothing is pending any more.
  void navigation_ended() { pending_ = false; }
  // The web process ended: there is no document until the next commit.
  void process_ended();

  bool navigation_pending() const { return pending_; }
  // The committed document's URL; none before the first commit or after
  // its process ended.
  const std::optional<std::string>& url() const { return url_; }
  // Counts the commits: a new value is a new document.
  std::uint64_t generation() const { return generation_; }

  // Whether a message is taken, given the address its document reports for
  // itself at the time it posted (which follows same-document changes such
  // as history.pushState); a message taken is judged by that address. Taken
  // when the address is of the committed document's site (scheme, host and
  // port); dropped when it is not (a document of another site: one that is
  // gone, or one that is not the top document), or when no document is
  // committed.
  bool accepts(std::string_view reported_url) const;

 private:
  std::optional<std::string> url_;
  bool pending_ = false;
  std::uint64_t generation_ = 0;
  // The committed document's URL parsed once, and the last reported address
  // with its verdict: a document posts call after call from one address.
  std::optional<web::Url> parsed_;
  mutable std::optional<std::string> last_reported_;
  mutable bool last_same_site_ = false;
};

}  // namespace vorlena::platform::gtk
