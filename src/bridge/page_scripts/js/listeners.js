// window.__internal_unstable_listeners_function_id__: delivers one event from
// the host to the listeners it names. A listener that throws is reported and
// does not keep the event from the others.
(function () {
  'use strict';
  const hasOwn = Object.hasOwn;
  function report(error) {
    if (typeof window.reportError === 'function') {
      window.reportError(error);
    } else {
      console.error(error);
    }
  }
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function deliverEvent(eventData, ids) {
      const registry = window.__internal_unstable_listeners_object_id__;
      const listeners = registry && hasOwn(registry, eventData.event) ? registry[eventData.event] : null;
      if (!listeners) return;
      for (const id of ids) {
        if (!hasOwn(listeners, id)) continue;
        eventData.id = id;
        try {
          window.__DESK_INTERNALS__.runCallback(listeners[id].handlerId, eventData);
        } catch (error) {
          report(error);
        }
      }
    },
  });
})();
