// The two globals every later page script builds on.
(function () {
  'use strict';
  Object.defineProperty(window, 'isDesk', { value: true });
  if (!window.__DESK_INTERNALS__) {
    Object.defineProperty(window, '__DESK_INTERNALS__', { value: { plugins: {} } });
  }
})();
