// The callback registry: numbered page functions that the host's replies run.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createPage } from './page.mjs';

describe('callback registry', () => {
  test('identifiers are 32-bit words from crypto.getRandomValues; a word already in use is drawn again', () => {
    const page = createPage({ randomWords: [4294967295, 7, 7, 0] });
    const { transformCallback } = page.window.__DESK_INTERNALS__;
    const ids = [transformCallback(() => {}), transformCallback(() => {}), transformCallback(() => {})];
    assert.deepEqual(ids, [4294967295, 7, 0]);
    assert.deepEqual(page.randomCalls, [1, 1, 1, 1], 'one word per draw');
  });

  test('a once-callback removes itself when run; a plain one stays until unregistered', () => {
    const page = createPage();
    const { transformCallback, runCallback, unregisterCallback, callbacks } = page.window.__DESK_INTERNALS__;
    const seen = [];
    const once = transformCallback((data) => seen.push(['once', data]), true);
    const kept = transformCallback((data) => seen.push(['kept', data]));

    runCallback(once, 1);
    runCallback(once, 2);
    runCallback(kept, 3);
    runCallback(kept, 4);
    assert.deepEqual(seen, [['once', 1], ['kept', 3], ['kept', 4]]);
    assert.equal(callbacks.has(once), false);
    assert.equal(callbacks.has(kept), true);

    unregisterCallback(kept);
    runCallback(kept, 5);
    assert.equal(seen.length, 3);
    assert.equal(callbacks.size, 0);
  });

  test('runCallback returns what the function returns', () => {
    const page = createPage();
    const { transformCallback, runCallback } = page.window.__DESK_INTERNALS__;
    assert.equal(runCallback(transformCallback((x) => x * 2), 21), 42);
  });

  test('an unknown id writes one warning naming the id and does nothing else', () => {
    const page = createPage();
    const { transformCallback, runCallback, callbacks } = page.window.__DESK_INTERNALS__;
    let ran = false;
    transformCallback(() => {
      ran = true;
    });
    assert.equal(runCallback(123456789, { data: 1 }), undefined);
    assert.equal(ran, false);
    assert.equal(callbacks.size, 1);
    assert.equal(page.console.warn.length, 1);
    assert.match(String(page.console.warn[0][0]), /\b123456789\b/);
    assert.equal(page.console.error.length, 0);
  });
});
