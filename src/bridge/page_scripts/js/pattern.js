// __DESK_INTERNALS__.__DESK_PATTERN__: how calls are dispatched, frozen all the
// way down.
(function () {
  'use strict';
  function freezeDeep(value) {
    if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Reflect.ownKeys(value)) freezeDeep(value[key]);
    }
    return value;
  }
  Object.defineProperty(window.__DESK_INTERNALS__, '__DESK_PATTERN__', {
    value: freezeDeep(__DESK_TMPL_PATTERN__),
  });
})();
