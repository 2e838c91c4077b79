// The event group: releases the page half of a listener. The host half is the
// unlisten command.
'use strict';
const hasOwn = Object.hasOwn;
function unregisterListener(event, eventId) {
  const registry = window.__internal_unstable_listeners_object_id__;
  const listeners = registry && hasOwn(registry, event) ? registry[event] : null;
  if (listeners && hasOwn(listeners, eventId)) {
    window.__DESK_INTERNALS__.unregisterCallback(listeners[eventId].handlerId);
  }
}
Object.defineProperty(window, '__DESK_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({ unregisterListener }),
});
