// __DESK_INTERNALS__.ipc: hands a message to the transport when the dispatch
// pattern allows it.
(function () {
  'use strict';
  const internals = window.__DESK_INTERNALS__;
  Object.defineProperty(internals, 'ipc', {
    value: Object.freeze(function ipc(message) {
      const pattern = internals.__DESK_PATTERN__ && internals.__DESK_PATTERN__.pattern;
      if (pattern === 'brownfield') {
        internals.postMessage(message);
        return;
      }
      console.error('page bridge: unknown dispatch pattern ' + JSON.stringify(pattern) + '; the message was dropped');
    }),
  });
})();
