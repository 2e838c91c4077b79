// window.ipc: the web view's post-message channel (WebKitGTK flavour: the
// script message handler named "ipc").
// The engine's function is taken now, before any page script runs, so a page
// cannot put itself between the bridge and the channel later on.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const post = handler ? handler.postMessage.bind(handler) : null;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function postMessage(message) {
        if (post) {
          post(message);
        } else {
          window.webkit.messageHandlers.ipc.postMessage(message);
        }
      },
    }),
  });
})();
