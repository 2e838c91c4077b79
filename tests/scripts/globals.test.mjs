// What every document finds on its global scope before its own scripts run.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage, render } from './page.mjs';

const LOCKED = { writable: false, enumerable: false, configurable: false };

function attributes(object, name) {
  const descriptor = Object.getOwnPropertyDescriptor(object, name);
  assert.ok(descriptor, `${name} is defined`);
  return { writable: descriptor.writable, enumerable: descriptor.enumerable, configurable: descriptor.configurable };
}

describe('globals and their property attributes', () => {
  for (const platform of ['windows', 'linux']) {
    test(`${platform}: window.ipc, isDesk and the bridge object cannot be replaced or deleted`, () => {
      const page = createPage({ platform });
      for (const name of ['ipc', 'isDesk', '__DESK_INTERNALS__']) {
        assert.deepEqual(attributes(page.window, name), LOCKED, name);
        const before = page.window[name];
        page.run(`window.${name} = { replaced: true }; delete window.${name};`);
        assert.equal(page.window[name], before, `${name} survives sloppy assignment and delete`);
        assert.throws(() => page.run(`'use strict'; window.${name} = 1;`), { name: 'TypeError' });
        // (node:vm's global scope does not throw on a strict-mode delete the way
        // a browser does; the value surviving the delete above is what counts.)
      }
      assert.equal(page.window.isDesk, true);
      assert.ok(Object.isFrozen(page.window.ipc));
      assert.deepEqual(Object.keys(page.window.ipc), ['postMessage']);
    });
  }

  test('every member of the bridge object is locked and hidden from enumeration', () => {
    const page = createPage();
    const internals = page.window.__DESK_INTERNALS__;
    const members = [
      'postMessage', 'metadata', '__DESK_PATTERN__', 'ipc', 'convertFileSrc', 'transformCallback',
      'unregisterCallback', 'runCallback', 'callbacks', 'invoke',
    ];
    for (const name of members) {
      assert.deepEqual(attributes(internals, name), LOCKED, name);
      assert.throws(() => page.run(`'use strict'; __DESK_INTERNALS__.${name} = function () {};`), { name: 'TypeError' }, name);
      assert.throws(() => page.run(`'use strict'; delete __DESK_INTERNALS__.${name};`), { name: 'TypeError' }, name);
    }
    assert.deepEqual(Object.keys(internals), ['plugins']);
    assert.equal(typeof internals.callbacks.get, 'function', 'callbacks is the registry map');
  });

  test('the dispatch pattern is frozen all the way down and the dispatcher itself is frozen', () => {
    const page = createPage();
    const internals = page.window.__DESK_INTERNALS__;
    assert.deepEqual({ ...internals.__DESK_PATTERN__ }, { pattern: 'brownfield' });
    assert.ok(Object.isFrozen(internals.__DESK_PATTERN__));
    page.run(`__DESK_INTERNALS__.__DESK_PATTERN__.pattern = 'other'`);
    assert.equal(internals.__DESK_PATTERN__.pattern, 'brownfield');
    assert.ok(Object.isFrozen(internals.ipc));
  });

  test('a bridge object that already exists is kept as it is', () => {
    const page = createPage({
      before: (window) => {
        window.__DESK_INTERNALS__ = { plugins: { mine: true }, own: 1 };
      },
    });
    assert.equal(page.window.__DESK_INTERNALS__.own, 1);
    assert.equal(page.window.__DESK_INTERNALS__.plugins.mine, true);
    assert.equal(typeof page.window.__DESK_INTERNALS__.invoke, 'function');
  });
});

describe('values filled in by the shell', () => {
  test('metadata carries the labels exactly, whatever characters they hold', () => {
    const labels = [
      ['main', 'main'],
      ["it's", 'back\\slash'],
      ['line\nbreak "quoted"', '\u2028 é 𝄞 </script>'],
      ['__DESK_TMPL_WEBVIEW_LABEL__', "__DESK_TMPL_WINDOW_LABEL__')"],
    ];
    for (const [windowLabel, webviewLabel] of labels) {
      const page = createPage({ windowLabel, webviewLabel });
      const { metadata } = page.window.__DESK_INTERNALS__;
      assert.equal(metadata.currentWindow.label, windowLabel);
      assert.equal(metadata.currentWebview.label, webviewLabel);
    }
  });

  test('path separator and delimiter follow the platform', () => {
    assert.deepEqual({ ...createPage({ platform: 'windows' }).window.__DESK_INTERNALS__.plugins.path }, { sep: '\\', delimiter: ';' });
    assert.deepEqual({ ...createPage({ platform: 'linux' }).window.__DESK_INTERNALS__.plugins.path }, { sep: '/', delimiter: ':' });
  });

  test('convertFileSrc builds the platform URL form', () => {
    const cases = [
      { platform: 'windows', https: false, args: ['plugin:a|b', 'ipc'], url: 'http://ipc.localhost/plugin%3Aa%7Cb' },
      { platform: 'windows', https: true, args: ['plugin:a|b', 'ipc'], url: 'https://ipc.localhost/plugin%3Aa%7Cb' },
      { platform: 'windows', https: false, args: ['C:\\dir\\a b.png'], url: 'http://asset.localhost/C%3A%5Cdir%5Ca%20b.png' },
      { platform: 'linux', https: false, args: ['plugin:a|b', 'ipc'], url: 'ipc://localhost/plugin%3Aa%7Cb' },
      { platform: 'linux', https: true, args: ['/home/u/a b.png'], url: 'asset://localhost/%2Fhome%2Fu%2Fa%20b.png' },
    ];
    for (const { platform, https, args, url } of cases) {
      const page = createPage({ platform, https });
      assert.equal(page.window.__DESK_INTERNALS__.convertFileSrc(...args), url, JSON.stringify({ platform, https, args }));
    }
  });

  test('Object.prototype is frozen only when the setting is on', () => {
    assert.equal(Object.isFrozen(createPage().run('Object.prototype')), false);
    const page = createPage({ freeze: true });
    assert.equal(Object.isFrozen(page.run('Object.prototype')), true);
    page.run(`__DESK_INTERNALS__.invoke('cmd', { a: new Map([['b', 1]]) }, { headers: { h: 'v' } })`);
    assert.equal(page.requests.length, 1, 'the bridge still works on a frozen prototype');
    assert.equal(page.requests[0].body, '{"a":{"b":1}}');
  });

  test('the seven kinds of script come in their order, each for every document', () => {
    const { scripts } = render();
    assert.equal(scripts.length, 8, 'window.ipc, bootstrap, transport, metadata, core, and three group scripts');
    // Each script only relies on the ones before it: running a prefix leaves
    // the page with what that prefix defines.
    const defined = (count) => {
      const page = createPage({ scripts: scripts.slice(0, count) });
      const internals = page.window.__DESK_INTERNALS__ ?? {};
      return [
        'ipc' in page.window, 'isDesk' in page.window, 'postMessage' in internals, 'metadata' in internals,
        'invoke' in internals, 'path' in (internals.plugins ?? {}), '__DESK_EVENT_PLUGIN_INTERNALS__' in page.window,
      ].filter(Boolean).length;
    };
    assert.deepEqual([1, 2, 3, 4, 5, 6, 7].map(defined), [1, 2, 3, 4, 5, 6, 7]);
  });
});
