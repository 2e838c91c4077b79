// The page half of events: the listeners function the host calls to deliver
// an event, and unregisterListener.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage } from './page.mjs';

// What the host evaluates after a successful listen: the registry object and
// the event's entry made when absent, the record defined as configurable.
const listenScript = (event, eventId, handlerId, target = { kind: 'Any' }) => `
  (function () {
    const registry = window.__internal_unstable_listeners_object_id__ ??= Object.create(null);
    const listeners = registry[${JSON.stringify(event)}] ??= Object.create(null);
    Object.defineProperty(listeners, ${eventId}, {
      value: { target: ${JSON.stringify(target)}, handlerId: ${handlerId} },
      configurable: true,
    });
  })();`;

// What the host evaluates to deliver an event.
const emitScript = (event, payload, ids) => `
  (function () {
    const deliver = window.__internal_unstable_listeners_function_id__;
    if (deliver) deliver({event: '${event}', payload: ${JSON.stringify(payload)}}, ${JSON.stringify(ids)});
  })();`;

function pageWithHandlers(names) {
  const page = createPage();
  const received = [];
  const { transformCallback } = page.window.__DESK_INTERNALS__;
  const handlers = {};
  for (const name of names) {
    handlers[name] = transformCallback((eventData) => received.push([name, eventData.id, eventData.event, JSON.stringify(eventData.payload)]));
  }
  return { page, received, handlers };
}

describe('events', () => {
  test('the listeners function is locked', () => {
    const page = createPage();
    const descriptor = Object.getOwnPropertyDescriptor(page.window, '__internal_unstable_listeners_function_id__');
    assert.equal(typeof descriptor.value, 'function');
    assert.equal(descriptor.writable, false);
    assert.equal(descriptor.configurable, false);
  });

  test('delivers to the named listeners in order, with the id set, skipping ids it does not know', () => {
    const { page, received, handlers } = pageWithHandlers(['a', 'b', 'other']);
    page.run(listenScript('desk://resized', 1, handlers.a));
    page.run(listenScript('desk://resized', 2, handlers.b, { kind: 'Window', label: 'main' }));
    page.run(listenScript('desk://moved', 3, handlers.other));
    page.run(emitScript('desk://resized', { width: 10, height: 20 }, [2, 99, 1, 3]));
    assert.deepEqual(received, [
      ['b', 2, 'desk://resized', '{"width":10,"height":20}'],
      ['a', 1, 'desk://resized', '{"width":10,"height":20}'],
    ]);
  });

  test('nothing happens before any listener exists or for an event without listeners', () => {
    const { page, received, handlers } = pageWithHandlers(['a']);
    page.run(emitScript('desk://focus', null, [1]));
    page.run(listenScript('desk://blur', 1, handlers.a));
    page.run(emitScript('desk://focus', null, [1]));
    page.run(emitScript('toString', null, [1]));
    assert.deepEqual(received, []);
    assert.deepEqual(page.console.warn, []);
    assert.deepEqual(page.console.error, []);
  });

  test('a listener that throws is reported and the others still get the event', () => {
    const { page, received, handlers } = pageWithHandlers(['after']);
    const throwing = page.window.__DESK_INTERNALS__.transformCallback(() => {
      throw new Error('listener bug');
    });
    page.run(listenScript('e', 1, throwing));
    page.run(listenScript('e', 2, handlers.after));
    page.run(emitScript('e', 1, [1, 2]));
    assert.deepEqual(received.map(([name]) => name), ['after']);
    assert.deepEqual(page.console.error, [['listener bug']]);
  });

  test('unregisterListener releases the handler callback and leaves the record', () => {
    const { page, received, handlers } = pageWithHandlers(['a', 'b']);
    page.run(listenScript('e', 1, handlers.a));
    page.run(listenScript('e', 2, handlers.b));
    const { unregisterListener } = page.window.__DESK_EVENT_PLUGIN_INTERNALS__;
    unregisterListener('e', 1);
    unregisterListener('e', 42);
    unregisterListener('missing', 1);
    const { callbacks } = page.window.__DESK_INTERNALS__;
    assert.equal(callbacks.has(handlers.a), false);
    assert.equal(callbacks.has(handlers.b), true);
    assert.ok(Object.hasOwn(page.window.__internal_unstable_listeners_object_id__.e, 1), 'record kept');

    page.run(emitScript('e', 'x', [1, 2]));
    assert.deepEqual(received.map(([name]) => name), ['b']);
    assert.equal(page.console.warn.length, 1, 'the released handler id only warns');
    assert.ok(Object.isFrozen(page.window.__DESK_EVENT_PLUGIN_INTERNALS__));
  });
});
