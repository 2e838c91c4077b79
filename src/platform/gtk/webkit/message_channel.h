// The page bridge's post-message channel on WebKitGTK, carried for the top
// document only, as WebView2's main channel is.
//
// The engine's script message handler tells the host nothing of the frame
// or document that posted. So the handler lives in a script world of the
// shell's own, where no page script runs, and only the top frame gets a
// script in that world: the relay. In the page's world the top frame gets
// window.webkit.messageHandlers.ipc.postMessage, which hands each message to
// the relay as an event on an element that only the two ends know (never in
// the document); the two meet before any page script runs and the element is
// never within a page's reach. The relay posts each message with its own
// token and, when it changed since the relay last sent it, the address its
// document has at that moment, read in its own world where no page can change
// what it reads (TopDocument::address_of says how the host reads them). Frames get no channel at all:
// their calls go over the ipc scheme, which carries their own Origin.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>

namespace vorlena::platform::gtk {

// The name of the script message handler ("ipc"), the detail of the
// content manager's script-message-received signal.
extern const char kMessageHandlerName[];

// Registers the handler in the shell's world and adds the relay and the
// page world's channel, ahead of every other script of `content`.
void install_message_channel(WebKitUserContentManager* content);

// Both parts are views into the texts the record owns (the engine's UTF-8
// copies, read in place).
struct PostedMessage {
  std::string_view relay;         // the relay's token
  std::string_view document_url;  // the posting document's address, as its relay read it; empty when unchanged
  std::string_view text;          // the message: a string as it is, anything else as JSON

  struct Free {
    void operator()(gchar* text) const { g_free(text); }
  };
  std::unique_ptr<gchar, Free> owned_relay, owned_url, owned_text;
};

// A message from the relay; none for anything else.
std::optional<PostedMessage> read_posted_message(WebKitJavascriptResult* result);

}  // namespace vorlena::platform::gtk
