// The invocation key reaches the host with every call, and a page can find it
// nowhere else: not on the bridge, not in a function's source, not in a
// message on its console, not through hooks it installs on built-ins.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { KEY, createPage, okJson, settle } from './page.mjs';

// Every string reachable from `roots`: property names and values (own,
// enumerable or not, symbols included), getter results, Map entries, and the
// source text of every function.
function reachableStrings(roots) {
  const strings = [];
  const seen = new Set();
  const visit = (value) => {
    if (typeof value === 'string') {
      strings.push(value);
      return;
    }
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || seen.has(value)) return;
    seen.add(value);
    if (typeof value === 'function') strings.push(Function.prototype.toString.call(value));
    let entries = [];
    try {
      entries = [...Map.prototype.entries.call(value)];
    } catch {}
    for (const [k, v] of entries) {
      visit(k);
      visit(v);
    }
    for (const name of Reflect.ownKeys(value)) {
      strings.push(String(name));
      const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
      if ('value' in descriptor) visit(descriptor.value);
      for (const accessor of [descriptor.get, descriptor.set]) {
        if (!accessor) continue;
        visit(accessor);
        try {
          visit(Reflect.apply(accessor, value, []));
        } catch {}
      }
    }
    visit(Object.getPrototypeOf(value));
  };
  roots.forEach(visit);
  return strings;
}

const leaks = (strings) => [...strings].filter((s) => s.includes(KEY));

describe('the invocation key', () => {
  for (const platform of ['windows', 'linux']) {
    test(`${platform}: not on the bridge, its members, their sources or the console, on either transport`, async () => {
      let fail = false;
      const page = createPage({
        platform,
        respond: () => (fail ? Promise.reject(new TypeError('Failed to fetch')) : okJson('{"fine":1}')),
      });
      const { window } = page;
      // Calls over both transports, a rejected encoding and an unknown callback,
      // so every path that builds a message or an error has run.
      await window.__DESK_INTERNALS__.invoke('plugin:x|y', new Map([['m', 1]]));
      fail = true;
      window.__DESK_INTERNALS__.invoke('plugin:x|z', { a: new Uint8Array([1]) });
      await settle();
      await window.__DESK_INTERNALS__
        .invoke('plugin:x|w', page.run('(() => { const o = {}; o.o = o; return o; })()'))
        .then(() => assert.fail('must reject'), (error) => page.console.error.push([error.message, error.stack]));
      window.__DESK_INTERNALS__.runCallback(1, 'late');
      assert.equal(page.requests[0].headers['Desk-Invoke-Key'], KEY, 'the host gets the key over the scheme');
      assert.equal(JSON.parse(page.posted[0]).__DESK_INVOKE_KEY__, KEY, 'and over the message channel');

      const roots = [
        window.__DESK_INTERNALS__, window.ipc, window.__DESK_EVENT_PLUGIN_INTERNALS__,
        window.__internal_unstable_listeners_function_id__, window.isDesk,
      ];
      const strings = reachableStrings(roots);
      assert.ok(strings.length > 100, 'the walk sees the bridge');
      assert.ok(strings.some((s) => s.includes('function postMessage')), 'and the transport\'s source');
      assert.deepEqual(leaks(strings), []);
      assert.deepEqual(leaks(reachableStrings(Object.values(page.console).flat(2))), []);
    });
  }

  test('hooks a page installs on built-ins after the bridge is set up never see the key', async () => {
    for (const fallBack of [false, true]) {
      const page = createPage({
        respond: () => (fallBack ? Promise.reject(new TypeError('Failed to fetch')) : okJson('1')),
      });
      page.run(`
        var seen = [];
        const apply = Reflect.apply, ownKeys = Reflect.ownKeys, stringify = JSON.stringify;
        let looking = false;
        function look(...values) {
          if (looking) return;
          looking = true;
          try {
            for (const v of values) {
              try { seen.push(typeof v === 'string' ? v : stringify(v) + ' ' + String(v)); } catch { seen.push(typeof v); }
              if (v && typeof v === 'object') {
                for (const k of ownKeys(v)) { try { seen.push(String(v[k])); seen.push(stringify(v[k])); } catch {} }
              }
            }
          } finally {
            looking = false;
          }
        }
        const spy = (object, name) => {
          const original = object[name];
          object[name] = function (...args) { look(this, ...args); return apply(original, this, args); };
        };
        // Members a request init or an encoded value is asked for.
        for (const name of ['toJSON', '__DESK_TO_IPC_KEY__', 'cache', 'credentials', 'integrity', 'keepalive',
            'mode', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'priority', 'duplex', 'then']) {
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            get() { look(this); return undefined; },
          });
        }
        window.fetch = function (...args) { look(...args); return Promise.reject(new TypeError('replaced')); };
        spy(JSON, 'stringify');
        spy(String.prototype, 'slice');
        spy(String.prototype, 'split');
        spy(String.prototype, 'toLowerCase');
        spy(Array.prototype, 'indexOf');
        spy(Object, 'keys');
        spy(Object, 'create');
        spy(Function.prototype, 'call');
        spy(Function.prototype, 'apply');
        spy(Promise.prototype, 'then');
        spy(Reflect, 'apply');
      `);
      page.run(`__DESK_INTERNALS__.invoke('plugin:x|y', { n: 1 }, { headers: { h: 'v' } })`);
      await settle();
      page.run(`__DESK_INTERNALS__.invoke('plugin:x|z', { n: 2 })`);
      await settle();
      page.run(`for (const name of ['toJSON', '__DESK_TO_IPC_KEY__', 'then']) delete Object.prototype[name]`);
      const seen = page.run('seen');
      assert.ok(seen.length > 0, 'the hooks ran');
      assert.deepEqual(leaks(seen), [], fallBack ? 'message transport' : 'scheme transport');
      // The key still reached the host.
      const sent = fallBack ? page.posted.map((t) => JSON.parse(t).__DESK_INVOKE_KEY__) : page.requests.map((r) => r.headers['Desk-Invoke-Key']);
      assert.deepEqual(sent, [KEY, KEY]);
    }
  });
});
