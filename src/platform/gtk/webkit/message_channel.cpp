#include "platform/gtk/webkit/message_channel.h"

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/webkit/webkit_workarounds.h"

namespace vorlena::platform::gtk {

const char kMessageHandlerName[] = "ipc";

namespace {

constexpr char kWorld[] = "vorlena-shell";

// The page world's end, in every frame at document start. In a frame it
// leaves nothing: there is no channel there. In the top frame the channel is
// an element that is never in the document, known only to the two ends: it
// is offered to the relay once (again when the relay says it is ready: the
// engine runs the two worlds' scripts in either order) as the related target
// of an offer event, until the relay has taken it. Each message is then one
// event dispatched on it, handled at once in the relay's world; a message
// port would cost every call a task of its own. The one event is made here
// once and given each message in turn by its own initialiser, which reads
// no record a page getter could see, and lets go of the message when the
// dispatch returns. Everything used is taken before any page script runs.
constexpr char kPageEnd[] = R"JS((function () {
  'use strict';
  if (window !== window.top) return;
  const channel = document.createElement('span');
  const Offer = MouseEvent;
  // An event may be dispatched again once a dispatch has returned, and
  // initCustomEvent gives it a new detail then (dom.spec.whatwg.org, "dispatch"
  // and "initCustomEvent").
  const event = new CustomEvent('vorlena-message');
  const carry = Function.prototype.call.bind(CustomEvent.prototype.initCustomEvent, event, 'vorlena-message', false,
                                             false);
  const send = EventTarget.prototype.dispatchEvent.bind(channel, event);
  const listen = EventTarget.prototype.addEventListener.bind(window);
  const unlisten = EventTarget.prototype.removeEventListener.bind(window);
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  let taken = false;
  const offer = () => {
    if (!taken) dispatch(new Offer('vorlena-channel-offer', { relatedTarget: channel }));
  };
  const onReady = (event) => { event.stopImmediatePropagation(); offer(); };
  const onTaken = (event) => {
    event.stopImmediatePropagation();
    taken = true;
    unlisten('vorlena-channel-ready', onReady, true);
    unlisten('vorlena-channel-taken', onTaken, true);
  };
  listen('vorlena-channel-ready', onReady, true);
  listen('vorlena-channel-taken', onTaken, true);
  offer();
  const ipc = Object.freeze({
    postMessage: function postMessage(message) {
      carry(message);
      try {
        send();
      } finally {
        carry(null);
      }
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ ipc }) }),
  });
})();)JS";

// The relay, in the shell's world of the top frame only: takes the first
// channel offered and posts each message dispatched on it with the
// document's address at that moment. Only the relay posts to the handler,
// which lives in the shell's world.
//
// Every message starts with the relay's token: a name drawn once per relay
// (so once per document) from the random source, and the count of addresses
// it has sent. The address itself goes only when it differs from the last
// one this relay sent (its first message, and the first after a
// pushState, replaceState or fragment change); the token then counts one up.
// A text goes as one string, "<token> <address>\n<text>" with the address
// left empty when it has not changed (an address never holds a line end);
// anything else as the triple [token, address, data]. The relay counts an
// address as sent only once the post has returned, so a post that threw
// would leave the next message to carry it again. A document given back
// from the back-forward cache sends its address again with its first
// message. How the host reads the token: TopDocument::address_of.
constexpr char kRelay[] = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  const words = crypto.getRandomValues(new Uint32Array(2));
  const name = words[0].toString(36) + '.' + words[1].toString(36) + ':';
  let count = 0;
  let sent = null;
  let token = '';
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) sent = null;
  }, true);
  const onOffer = (event) => {
    event.stopImmediatePropagation();
    const channel = event.relatedTarget;
    if (!channel) return;
    window.removeEventListener('vorlena-channel-offer', onOffer, true);
    window.dispatchEvent(new Event('vorlena-channel-taken'));
    channel.addEventListener('vorlena-message', (message) => {
      const data = message.detail;
      const href = location.href;
      if (href === sent) {
        post(typeof data === 'string' ? token + ' \n' + data : [token, '', data]);
        return;
      }
      const next = name + (count + 1);
      post(typeof data === 'string' ? next + ' ' + href + '\n' + data : [next, href, data]);
      count += 1;
      token = next;
      sent = href;
    });
  };
  window.addEventListener('vorlena-channel-offer', onOffer, true);
  window.dispatchEvent(new Event('vorlena-channel-ready'));
})();)JS";

void add_script(WebKitUserContentManager* content, WebKitUserScript* script) {
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

std::unique_ptr<gchar, PostedMessage::Free> text_of(JSCValue* value) {
  return std::unique_ptr<gchar, PostedMessage::Free>(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                                                : jsc_value_to_json(value, 0));
}

}  // namespace

void install_message_channel(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandlerName, kWorld);
  add_script(content, webkit_user_script_new_for_world(kRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr,
                                                        nullptr));
  add_script(content, webkit_user_script_new(kPageEnd, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
}

std::optional<PostedMessage> read_posted_message(WebKitJavascriptResult* result) {
  JSCValue* value = script_message_value(result);
  if (!value) return std::nullopt;
  PostedMessage posted;
  if (jsc_value_is_string(value)) {
    posted.owned_text = text_of(value);
    const std::string_view text = posted.owned_text ? posted.owned_text.get() : "";
    // The relay's header ends at the first line end: whatever the page
    // posted comes after it, whatever it holds.
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view header = text.substr(0, end);
    const auto space = header.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    posted.relay = header.substr(0, space);
    posted.document_url = header.substr(space + 1);
    posted.text = text.substr(end + 1);
    return posted;
  }
  if (!jsc_value_is_array(value)) return std::nullopt;
  auto token = adopt_ref(jsc_value_object_get_property_at_index(value, 0));
  auto url = adopt_ref(jsc_value_object_get_property_at_index(value, 1));
  auto message = adopt_ref(jsc_value_object_get_property_at_index(value, 2));
  if (!token || !jsc_value_is_string(token.get()) || !url || !jsc_value_is_string(url.get()) || !message) {
    return std::nullopt;
  }
  posted.owned_relay = text_of(token.get());
  posted.owned_url = text_of(url.get());
  posted.owned_text = text_of(message.get());
  if (posted.owned_relay) posted.relay = posted.owned_relay.get();
  if (posted.owned_url) posted.document_url = posted.owned_url.get();
  if (posted.owned_text) posted.text = posted.owned_text.get();
  return posted;
}

}  // namespace vorlena::platform::gtk
