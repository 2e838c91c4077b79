#include "platform/gtk/webkit/message_channel.h"

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/webkit/webkit_workarounds.h"

namespace vorlena::platform::gtk {

const char kMessageHandlerName[] = "ipc";

namespace {

constexpr char kWorld[] = "vorlena-shell";

// The page world's end, in every frame at document start. In a frame it
// leaves nothing: there is no channel there. In the top frame it offers one
// end of a message channel to the relay, again when the relay says it is
// ready (the engine runs the two worlds' scripts in either order), until the
// relay has taken it. Everything used is taken before any page script runs.
constexpr char kPageEnd[] = R"JS((function () {
  'use strict';
  if (window !== window.top) return;
  const channel = new MessageChannel();
  const send = MessagePort.prototype.postMessage.bind(channel.port1);
  const listen = EventTarget.prototype.addEventListener.bind(window);
  const unlisten = EventTarget.prototype.removeEventListener.bind(window);
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  let taken = false;
  const offer = () => {
    if (!taken) dispatch(new MessageEvent('vorlena-channel-offer', { ports: [channel.port2] }));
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
  const ipc = Object.freeze({ postMessage: function postMessage(message) { send(message); } });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ ipc }) }),
  });
})();)JS";

// The relay, in the shell's world of the top frame only: takes the first
// port offered and posts what arrives on it with the document's address.
constexpr char kRelay[] = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  const onOffer = (event) => {
    event.stopImmediatePropagation();
    const port = event.ports && event.ports[0];
    if (!port) return;
    window.removeEventListener('vorlena-channel-offer', onOffer, true);
    window.dispatchEvent(new Event('vorlena-channel-taken'));
    port.onmessage = (message) => post([location.href, message.data]);
  };
  window.addEventListener('vorlena-channel-offer', onOffer, true);
  window.dispatchEvent(new Event('vorlena-channel-ready'));
})();)JS";

void add_script(WebKitUserContentManager* content, WebKitUserScript* script) {
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

std::string text_of(JSCValue* value) {
  g_autofree gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  return text ? text : "";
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
  if (!value || !jsc_value_is_array(value)) return std::nullopt;
  auto url = adopt_ref(jsc_value_object_get_property_at_index(value, 0));
  auto message = adopt_ref(jsc_value_object_get_property_at_index(value, 1));
  if (!url || !jsc_value_is_string(url.get()) || !message) return std::nullopt;
  return PostedMessage{text_of(url.get()), text_of(message.get())};
}

}  // namespace vorlena::platform::gtk
