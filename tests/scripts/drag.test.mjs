// The window group's drag regions: which presses start a drag (or toggle
// maximise) and which leave the press to the page.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { buildTree, createPage, errorJson, settle } from './page.mjs';

const DRAG = 'plugin:window|start_dragging';
const MAXIMIZE = 'plugin:window|internal_toggle_maximize';
const R = 'data-desk-drag-region';
const region = (value, extra = {}) => ({ [R]: value, ...extra });

// [name, tree, id of the pressed element, press, expected command or null]
const cases = [
  ['marked element pressed itself', ['div', region('', { id: 't' })], 't', {}, DRAG],
  ['double click toggles maximise', ['div', region('', { id: 't' })], 't', { detail: 2 }, MAXIMIZE],
  ['"true" on the target', ['div', region('true', { id: 't' })], 't', {}, DRAG],
  ['"true" on an ancestor only', ['div', region('true'), ['span', { id: 't' }]], 't', {}, null],
  ['empty on an ancestor only', ['div', region(''), ['span', { id: 't' }]], 't', {}, null],
  ['"deep" covers descendants', ['div', region('deep'), ['p', {}, ['span', { id: 't' }]]], 't', {}, DRAG],
  ['"deep" double click', ['div', region('deep'), ['span', { id: 't' }]], 't', { detail: 2 }, MAXIMIZE],
  ['button inside "deep"', ['div', region('deep'), ['button', { id: 't' }]], 't', {}, null],
  ['text inside a button inside "deep"', ['div', region('deep'), ['button', {}, ['span', { id: 't' }]]], 't', {}, null],
  ['button that carries the attribute', ['div', region('deep'), ['button', region('', { id: 't' })]], 't', {}, DRAG],
  ['"false" inside "deep"', ['div', region('deep'), ['div', region('false', { id: 't' })]], 't', {}, null],
  ['below "false" inside "deep"', ['div', region('deep'), ['div', region('false'), ['span', { id: 't' }]]], 't', {}, null],
  ['"deep" inside "false"', ['div', region('false'), ['div', region('deep'), ['span', { id: 't' }]]], 't', {}, DRAG],
  ['no attribute anywhere', ['div', {}, ['span', { id: 't' }]], 't', {}, null],
  ['another value counts like an empty one', ['div', region('yes', { id: 't' })], 't', {}, DRAG],
  ['SVG inside "deep" is passed over', ['div', region('deep'), ['svg:svg', {}, ['svg:path', { id: 't' }]]], 't', {}, DRAG],
  ['SVG inside an own-element region', ['div', region(''), ['svg:svg', { id: 't' }]], 't', {}, null],
  ['SVG carrying the attribute is not an HTML element', ['div', {}, ['svg:svg', region('deep', { id: 't' })]], 't', {}, null],
  ['right button', ['div', region('', { id: 't' })], 't', { button: 2 }, null],
  ['middle button', ['div', region('deep', { id: 't' })], 't', { button: 1 }, null],
  ['triple click', ['div', region('', { id: 't' })], 't', { detail: 3 }, null],
  ['synthetic press with no click count', ['div', region('', { id: 't' })], 't', { detail: 0 }, null],
  // What counts as clickable, each inside a "deep" region.
  ...['a', 'button', 'input', 'select', 'textarea', 'label', 'summary'].map((tag) => [
    `<${tag}> is clickable`, ['div', region('deep'), [tag, { id: 't' }]], 't', {}, null,
  ]),
  ...['', 'true', 'plaintext-only'].map((value) => [
    `contenteditable="${value}" is clickable`, ['div', region('deep'), ['div', { contenteditable: value, id: 't' }]], 't', {}, null,
  ]),
  ['contenteditable="false" is not', ['div', region('deep'), ['div', { contenteditable: 'false', id: 't' }]], 't', {}, DRAG],
  ...['0', '', '3'].map((value) => [
    `tabindex="${value}" is clickable`, ['div', region('deep'), ['div', { tabindex: value, id: 't' }]], 't', {}, null,
  ]),
  ['tabindex="-1" is not', ['div', region('deep'), ['div', { tabindex: '-1', id: 't' }]], 't', {}, DRAG],
  ...['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'].map((role) => [
    `role="${role}" is clickable`, ['div', region('deep'), ['div', { role, id: 't' }]], 't', {}, null,
  ]),
  ['role="presentation" is not', ['div', region('deep'), ['div', { role: 'presentation', id: 't' }]], 't', {}, DRAG],
  ['a clickable ancestor ends the walk before the region', ['div', region('deep'), ['a', {}, ['div', {}, ['span', { id: 't' }]]]], 't', {}, null],
];

describe('drag regions', () => {
  for (const [name, tree, targetId, press, expected] of cases) {
    test(name, () => {
      const page = createPage();
      const { byId } = buildTree(tree);
      const event = page.mousedown(byId[targetId], press);
      const sent = page.requests.map((r) => decodeURIComponent(r.url.replace('http://ipc.localhost/', '')));
      assert.deepEqual(sent, expected ? [expected] : []);
      assert.equal(event.defaultPrevented, Boolean(expected), 'default prevented');
      assert.equal(event.immediatePropagationStopped, Boolean(expected), 'propagation stopped');
    });
  }

  test('a refused window command is a console warning, not an unhandled rejection', async () => {
    const page = createPage({ respond: () => errorJson('"plugin:window|start_dragging not allowed"') });
    const { byId } = buildTree(['div', region('', { id: 't' })]);
    page.mousedown(byId.t);
    await settle();
    assert.equal(page.console.warn.length, 1);
    assert.match(page.console.warn[0][0], /start_dragging not allowed/);
  });
});
