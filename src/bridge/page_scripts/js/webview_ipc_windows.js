// window.ipc: the web view's post-message channel (WebView2 flavour).
// The engine's function is taken now, before any page script runs, so a page
// cannot put itself between the bridge and the channel later on.
(function () {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  const post = webview ? webview.postMessage.bind(webview) : null;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function postMessage(message) {
        if (post) {
          post(message);
        } else {
          window.chrome.webview.postMessage(message);
        }
      },
    }),
  });
})();
