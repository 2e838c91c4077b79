// The document a web view shows in its top frame, as the host must judge
// what that document does. The engine's own address (the view's URI) is the
// address being loaded while a navigation is pending; what a document
// posts, or asks for, belongs to the document that is committed, and only
// to it. Plain C++: the unit tests take it as it is. Used on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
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

  // The address a message from the top document's relay is judged by, given
  // the relay's token and the address it sent ("" when it sent none): the
  // address sent, which is kept under the token; for a message without one,
  // the address kept under its token; none (the message is dropped) when no
  // address is kept under it.
  //
  // Why this judges every message by the address its own document had when
  // it posted, exactly as an address sent with every message would: a token
  // names one relay (a name drawn once per relay from the random source, 64
  // bits) and one address of it (a count the relay moves on with every
  // address it sends), so an address kept under a token is the one address
  // ever sent with it. A relay sends a message without an address only when
  // its document's address is still the one it last sent, and then with that
  // address's token; so what is kept under the token is that address, or
  // nothing, never another. That holds whatever arrives in between or out of
  // order: messages of a document that is gone still in flight when another
  // commits carry their own relay's tokens; a replaced web process's
  // documents have relays of their own (and a process's end forgets all
  // tokens); a message whose address the host never read (lost, or dropped
  // before it was read) leaves its token unknown, and the messages that
  // follow under that token are dropped, not judged by an older address.
  // Frames have no relay, and the page's world cannot post to the handler:
  // whatever a page posts comes after the relay's own token and address.
  // The committed document is not forgotten on a commit: a document given
  // back from the back-forward cache goes on with its own tokens. A few
  // tokens are kept, the newest; a relay's messages arrive in order, so only
  // a gone document's late messages can find theirs forgotten, and those are
  // dropped.
  std::shared_ptr<const std::string> address_of(std::string_view relay, std::string_view reported);

 private:
  std::optional<std::string> url_;
  bool pending_ = false;
  std::uint64_t generation_ = 0;
  // The committed document's URL parsed once, and the last reported address
  // with its verdict: a document posts call after call from one address.
  std::optional<web::Url> parsed_;
  mutable std::optional<std::string> last_reported_;
  mutable bool last_same_site_ = false;
  // The addresses relays sent, by token, the oldest replaced first.
  struct Reported {
    std::string relay;
    std::shared_ptr<const std::string> address;
  };
  std::array<Reported, 4> reported_;
  std::size_t next_reported_ = 0;
};

}  // namespace vorlena::platform::gtk
