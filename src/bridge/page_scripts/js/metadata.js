// __DESK_INTERNALS__.metadata: the labels of the window and web view that hold
// this document.
(function () {
  'use strict';
  Object.defineProperty(window.__DESK_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __DESK_TMPL_WINDOW_LABEL__ },
      currentWebview: { label: __DESK_TMPL_WEBVIEW_LABEL__ },
    },
  });
})();
