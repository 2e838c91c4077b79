// invoke and the transport: the wire forms a page sends, how replies settle
// its promises, the queue before the dispatcher exists, and the fallback from
// the custom scheme to the post-message channel.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { KEY, createPage, errorJson, okJson, render, settle, stateOf } from './page.mjs';

// A plain copy of a value from the page, for comparisons across realms.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const bytesOf = (body) => [...new Uint8Array(body.buffer ?? body, body.byteOffset ?? 0, body.byteLength)];

describe('scheme transport: the request', () => {
  test('POST to the command URL with the callback ids and the key as headers', async () => {
    for (const [platform, https, url] of [
      ['windows', false, 'http://ipc.localhost/plugin%3Awindow%7Cset_title'],
      ['windows', true, 'https://ipc.localhost/plugin%3Awindow%7Cset_title'],
      ['linux', false, 'ipc://localhost/plugin%3Awindow%7Cset_title'],
    ]) {
      const page = createPage({ platform, https, randomWords: [11, 22] });
      page.run(`__DESK_INTERNALS__.invoke('plugin:window|set_title', { title: 'x' })`);
      assert.equal(page.requests.length, 1);
      const [request] = page.requests;
      assert.equal(request.url, url);
      assert.equal(request.method, 'POST');
      assert.deepEqual(request.headers, {
        'Content-Type': 'application/json',
        'Desk-Callback': '11',
        'Desk-Error': '22',
        'Desk-Invoke-Key': KEY,
      });
      assert.equal(request.body, '{"title":"x"}');
      assert.equal(page.posted.length, 0);
    }
  });

  test('each call goes to its own command\'s address, whatever the call before it', () => {
    const page = createPage({ platform: 'linux' });
    page.run(`for (const cmd of ['a|b', 'a|b', 'c d', 'a|b', 5, '5', { toString: () => 'x' }, 'a|b']) {
      __DESK_INTERNALS__.invoke(cmd);
    }`);
    assert.deepEqual(page.requests.map((r) => r.url.slice('ipc://localhost/'.length)),
      ['a%7Cb', 'a%7Cb', 'c%20d', 'a%7Cb', '5', '5', 'x', 'a%7Cb']);
  });

  test('every request carries its own call\'s headers: after a call with headers of its own, and from a call made while fetch reads the body', () => {
    // A browser's fetch turns a body that is no buffer into text before it
    // reads the headers, so an array payload's element can run page code
    // (here: call again) while the first call's fetch is still running.
    const page = createPage({
      randomWords: [1, 2, 3, 4, 5, 6, 7, 8],
      before(window) {
        const fetch = window.fetch;
        window.fetch = (url, init) => {
          void String(init.body);
          return fetch(url, init);
        };
      },
    });
    page.run(`const invoke = __DESK_INTERNALS__.invoke;
      invoke('with', null, { headers: { h: 'v' } });
      invoke('plain', null);
      invoke('outer', [{ toString() { invoke('inner', null); return '1'; } }]);`);
    const seen = page.requests.map((r) => [r.url.slice(r.url.lastIndexOf('/') + 1), r.headers]);
    const own = (callback, error, extra = {}) => ({
      ...extra,
      'Content-Type': 'application/json',
      'Desk-Callback': callback,
      'Desk-Error': error,
      'Desk-Invoke-Key': KEY,
    });
    assert.deepEqual(plain(seen), [
      ['with', own('1', '2', { h: 'v' })],
      ['plain', own('3', '4')],
      ['inner', own('7', '8')],
      ['outer', { ...own('5', '6'), 'Content-Type': 'application/octet-stream' }],
    ]);
  });

  test('without a payload the body is an empty JSON object; null stays null', () => {
    const page = createPage();
    page.run(`__DESK_INTERNALS__.invoke('a'); __DESK_INTERNALS__.invoke('b', null)`);
    assert.deepEqual(page.requests.map((r) => r.body), ['{}', 'null']);
  });

  test("the caller's headers travel too, but cannot replace the bridge's own", () => {
    const page = createPage({ randomWords: [5, 6] });
    page.run(`__DESK_INTERNALS__.invoke('plugin:__DESK_CHANNEL__|fetch', null, {
      headers: { 'Desk-Channel-Id': '17', 'content-type': 'text/html', 'DESK-INVOKE-KEY': 'forged', 'desk-callback': '1' },
    })`);
    assert.deepEqual(page.requests[0].headers, {
      'Desk-Channel-Id': '17',
      'Content-Type': 'application/json',
      'Desk-Callback': '5',
      'Desk-Error': '6',
      'Desk-Invoke-Key': KEY,
    });
  });
});

describe('payload encoding', () => {
  test('buffers, views and arrays go unchanged as bytes', () => {
    const page = createPage();
    const payloads = page.run(`[
      new Uint8Array([1, 2, 255]).buffer,
      new Uint8Array([1, 2, 255]),
      new Int16Array([-1, 2]),
      new DataView(new Uint8Array([9, 8, 7]).buffer, 1),
      [1, 2, 3],
    ]`);
    for (const payload of payloads) page.window.__DESK_INTERNALS__.invoke('cmd', payload);
    for (const [i, request] of page.requests.entries()) {
      assert.equal(request.headers['Content-Type'], 'application/octet-stream', `payload ${i}`);
      assert.equal(request.body, payloads[i], `payload ${i} is passed on as it is`);
    }
  });

  test('JSON text for everything else, with Maps, byte arrays, buffers and __DESK_TO_IPC_KEY__ converted', () => {
    const cases = [
      [`({ a: 1, s: 'é"\\\\' })`, { a: 1, s: 'é"\\' }],
      [`new Map([['k', 1], ['m', new Map([['n', true]])]])`, { k: 1, m: { n: true } }],
      [`({ bytes: new Uint8Array([0, 128, 255]), buffer: new Uint8Array([4, 5]).buffer })`, { bytes: [0, 128, 255], buffer: [4, 5] }],
      [`({ list: [1, new Uint8Array([2])], other: new Int8Array([-1]) })`, { list: [1, [2]], other: { 0: -1 } }],
      [`({ channel: { id: 42, __DESK_TO_IPC_KEY__() { return '__CHANNEL__:' + this.id; } } })`, { channel: '__CHANNEL__:42' }],
      [`(() => { class Ch { constructor() { this.id = 7; } __DESK_TO_IPC_KEY__() { return 'ch' + this.id; } } return { c: new Ch() }; })()`, { c: 'ch7' }],
      [`({ when: new Date(0), skip: undefined, fn() {} })`, { when: '1970-01-01T00:00:00.000Z' }],
      // Plain records and arrays take a shortcut past the slot checks; what they hold does not.
      [`Object.assign(Object.create(null), { m: new Map([['k', [new Uint8Array([1])]]]), b: new Uint8Array([2]).buffer })`, { m: { k: [[1]] }, b: [2] }],
      [`({ a: [{ m: new Map([['x', 1]]) }, Object.create(null)] })`, { a: [{ m: { x: 1 } }, {}] }],
      [`({ list: Object.assign([1, 2], { __DESK_TO_IPC_KEY__() { return 'list'; } }) })`, { list: 'list' }],
      [`(() => { class Entries extends Map {} class Buffer extends ArrayBuffer {} return { e: new Entries([['a', 1]]), b: new Buffer(2) }; })()`, { e: { a: 1 }, b: [0, 0] }],
      [`'text'`, 'text'],
      [`7`, 7],
    ];
    for (const [expression, expected] of cases) {
      const page = createPage();
      page.run(`__DESK_INTERNALS__.invoke('cmd', ${expression})`);
      const [request] = page.requests;
      assert.equal(request.headers['Content-Type'], 'application/json', expression);
      assert.deepEqual(JSON.parse(request.body), expected, expression);
    }
  });

  test('a payload that cannot be encoded rejects the call and leaves no callbacks behind', async () => {
    const page = createPage();
    const result = page.run(`const cyclic = {}; cyclic.self = cyclic; __DESK_INTERNALS__.invoke('cmd', cyclic)`);
    const state = await stateOf(result);
    assert.equal(state.status, 'rejected');
    assert.equal(state.reason.name, 'TypeError');
    assert.equal(page.requests.length, 0);
    assert.equal(page.window.__DESK_INTERNALS__.callbacks.size, 0);
  });
});

describe('scheme transport: the reply', () => {
  const replies = [
    { name: 'ok JSON', headers: { 'Desk-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"a":[1]}', expect: ['resolved', { a: [1] }] },
    { name: 'error JSON string', headers: { 'Desk-Response': 'error', 'Content-Type': 'application/json' }, body: '"refused"', expect: ['rejected', 'refused'] },
    { name: 'ok text', headers: { 'Desk-Response': 'ok', 'Content-Type': 'text/plain' }, body: 'hi', expect: ['resolved', 'hi'] },
    { name: 'host parse error, no Desk-Response', status: 500, headers: { 'Content-Type': 'text/plain' }, body: 'missing Origin header', expect: ['rejected', 'missing Origin header'] },
    { name: '405 is a reply too', status: 405, headers: { 'Content-Type': 'text/plain' }, body: 'only POST and OPTIONS are allowed', expect: ['rejected', 'only POST and OPTIONS are allowed'] },
    { name: 'JSON type before a comma', headers: { 'Desk-Response': 'ok', 'Content-Type': 'application/json, text/plain' }, body: '[2]', expect: ['resolved', [2]] },
    { name: 'JSON with parameters reads as bytes', headers: { 'Desk-Response': 'ok', 'Content-Type': 'application/json; charset=utf-8' }, body: '[2]', expect: ['resolved', 'bytes:91,50,93'] },
    { name: 'ok bytes', headers: { 'Desk-Response': 'ok', 'Content-Type': 'application/octet-stream' }, body: new Uint8Array([0, 1, 254]), expect: ['resolved', 'bytes:0,1,254'] },
    { name: 'no content type reads as bytes', headers: { 'Desk-Response': 'ok' }, body: new Uint8Array([3]), expect: ['resolved', 'bytes:3'] },
    { name: 'Desk-Response other than ok', headers: { 'Desk-Response': 'OK', 'Content-Type': 'application/json' }, body: '1', expect: ['rejected', 1] },
  ];
  for (const reply of replies) {
    test(reply.name, async () => {
      const page = createPage({
        respond: () => new Response(reply.body, { status: reply.status ?? 200, headers: reply.headers }),
      });
      const state = await stateOf(page.window.__DESK_INTERNALS__.invoke('cmd'));
      const value = state.status === 'pending' ? undefined : state.value ?? state.reason;
      const seen = value instanceof ArrayBuffer ? `bytes:${bytesOf(value).join(',')}` : plain(value);
      assert.deepEqual([state.status, seen], reply.expect);
      assert.equal(page.posted.length, 0, 'no fallback');
      assert.equal(page.console.warn.length, 0);
      assert.equal(page.window.__DESK_INTERNALS__.callbacks.size, 0, 'both callbacks are gone');
    });
  }
});

describe('fallback to the post-message channel', () => {
  const failures = [
    ['the request is blocked', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['fetch throws at once', () => {
      throw new TypeError('blocked by CSP');
    }],
    ['the JSON body cannot be read', () => okJson('{not json')],
  ];
  for (const [name, respond] of failures) {
    test(`${name}: warn, resend the same call once over postMessage, and stay there`, async () => {
      for (const platform of ['windows', 'linux']) {
        const page = createPage({ platform, respond, randomWords: [31, 32, 41, 42] });
        const first = page.run(`__DESK_INTERNALS__.invoke('plugin:x|y', { n: 1 }, { headers: { h: 'v' } })`);
        await settle();
        assert.equal(page.requests.length, 1);
        assert.equal(page.console.warn.length, 1, platform);
        assert.equal(page.posted.length, 1, 'resent once');
        assert.deepEqual(JSON.parse(page.posted[0]), {
          cmd: 'plugin:x|y',
          callback: 31,
          error: 32,
          options: { headers: { h: 'v' }, customProtocolIpcBlocked: true },
          payload: { n: 1 },
          __DESK_INVOKE_KEY__: KEY,
        });

        page.run(`__DESK_INTERNALS__.invoke('second', new Uint8Array([1, 2]))`);
        await settle();
        assert.equal(page.requests.length, 1, 'the scheme is not tried again');
        assert.equal(page.console.warn.length, 1);
        assert.equal(page.posted.length, 2);
        assert.deepEqual(JSON.parse(page.posted[1]), {
          cmd: 'second',
          callback: 41,
          error: 42,
          options: { customProtocolIpcBlocked: true },
          payload: [1, 2],
          __DESK_INVOKE_KEY__: KEY,
        });

        // The host answers the message transport by evaluating runCallback.
        page.run(`window.__DESK_INTERNALS__.runCallback(31, {"done":true})`);
        assert.deepEqual(await stateOf(first).then(plain), { status: 'resolved', value: { done: true } });
      }
    });
  }

  test('a failure reply over the message transport rejects the call', async () => {
    const page = createPage({ respond: () => Promise.reject(new TypeError('Failed to fetch')), randomWords: [1, 2] });
    const call = page.window.__DESK_INTERNALS__.invoke('cmd');
    await settle();
    page.run(`window.__DESK_INTERNALS__.runCallback(2, "Command cmd not found")`);
    assert.deepEqual(await stateOf(call), { status: 'rejected', reason: 'Command cmd not found' });
    assert.equal(page.window.__DESK_INTERNALS__.callbacks.size, 0);
  });

  test('an exception in the page\'s own callback is reported, and is not a transport failure', async () => {
    const page = createPage({ respond: () => okJson('1') });
    const { transformCallback, postMessage } = page.window.__DESK_INTERNALS__;
    const callback = transformCallback(() => {
      throw new Error('page bug');
    }, true);
    const error = transformCallback(() => {}, true);
    postMessage({ cmd: 'cmd', callback, error, payload: {} });
    await settle();
    assert.deepEqual(page.console.error, [['page bug']], 'reported as the page error it is');
    assert.equal(page.posted.length, 0);
    assert.equal(page.console.warn.length, 0);
  });
});

describe('message transport: the posted text', () => {
  // Byte for byte what the host reads, members in this order, after the
  // scheme has failed once in the page.
  const key = `"__DESK_INVOKE_KEY__":${JSON.stringify(KEY)}`;
  const blocked = '"options":{"customProtocolIpcBlocked":true}';
  const cases = [
    ['a call', `invoke('plugin:x|y', { n: 1 })`, `{"cmd":"plugin:x|y","callback":51,"error":52,${blocked},"payload":{"n":1},${key}}`],
    ['the default payload', `invoke('c')`, `{"cmd":"c","callback":51,"error":52,${blocked},"payload":{},${key}}`],
    ['bytes, a map and a value of its own form in the payload',
      `invoke('c', { b: new Uint8Array([1, 2]), m: new Map([['a', 1]]), o: { __DESK_TO_IPC_KEY__() { return [7]; } } })`,
      `{"cmd":"c","callback":51,"error":52,${blocked},"payload":{"b":[1,2],"m":{"a":1},"o":[7]},${key}}`],
    ['bytes as the whole payload', `invoke('c', new Uint8Array([3]))`,
      `{"cmd":"c","callback":51,"error":52,${blocked},"payload":[3],${key}}`],
    ['a payload told its member name', `invoke('c', { toJSON: (name) => name })`,
      `{"cmd":"c","callback":51,"error":52,${blocked},"payload":"payload",${key}}`],
    ['options of the call', `invoke('c', 1, { headers: { h: 'v' } })`,
      `{"cmd":"c","callback":51,"error":52,"options":{"headers":{"h":"v"},"customProtocolIpcBlocked":true},"payload":1,${key}}`],
    ['no payload member', `postMessage({ cmd: 'c', callback: 1, error: 2, payload: () => 1 })`,
      `{"cmd":"c","callback":1,"error":2,${blocked},${key}}`],
    ['a command that is a map, no callback member', `postMessage({ cmd: new Map([['a', 1]]), error: 2, payload: null })`,
      `{"cmd":{"a":1},"error":2,${blocked},"payload":null,${key}}`],
    // Escapes as JSON text writes them: a quote, a backslash, a line end,
    // U+2028 and a lone surrogate.
    ['texts that need escapes', `postMessage({ cmd: ${JSON.stringify('a"\\\n\u2028')}, callback: 'x', error: NaN, payload: '\ud800' })`,
      `{"cmd":${JSON.stringify('a"\\\n\u2028')},"callback":"x","error":null,${blocked},"payload":"\\ud800",${key}}`],
  ];
  for (const [name, call, text] of cases) {
    test(name, async () => {
      const page = createPage({ respond: () => Promise.reject(new TypeError('Failed to fetch')), randomWords: [1, 2, 51, 52] });
      page.run(`__DESK_INTERNALS__.invoke('first')`);
      await settle();
      assert.equal(page.posted.length, 1, 'fell back');
      page.run(`__DESK_INTERNALS__.${call}`);
      assert.equal(page.posted[1], text);
    });
  }
});

describe('calls made before the dispatcher exists', () => {
  test('wait, and go in order at the first 50 ms check that finds __DESK_INTERNALS__.ipc', () => {
    // The scripts up to the core part, with the dispatcher part held back.
    const { scripts, coreParts } = render();
    const [pattern, dispatcher, core] = coreParts;
    const page = createPage({ scripts: [...scripts.slice(0, 4), pattern, core] });
    page.run(`for (const n of [1, 2, 3]) __DESK_INTERNALS__.invoke('cmd', { n })`);
    assert.equal(page.requests.length, 0);
    assert.equal(page.timers.count, 1, 'one check for all queued calls');

    page.timers.advance(50);
    assert.equal(page.requests.length, 0, 'still no dispatcher');
    page.run(dispatcher);
    page.run(`__DESK_INTERNALS__.invoke('cmd', { n: 4 })`);
    assert.equal(page.requests.length, 0, 'a new call waits behind the queued ones');
    page.timers.advance(49);
    assert.equal(page.requests.length, 0);
    page.timers.advance(1);
    assert.deepEqual(page.requests.map((r) => JSON.parse(r.body).n), [1, 2, 3, 4]);
    assert.equal(page.timers.count, 0, 'the check stops');

    page.run(`__DESK_INTERNALS__.invoke('cmd', { n: 5 })`);
    assert.equal(page.requests.length, 5, 'later calls go at once');
  });
});

describe('dispatcher', () => {
  test('a pattern other than brownfield is reported and the message dropped', () => {
    const { scripts, coreParts } = render();
    const [, dispatcher, core] = coreParts;
    const page = createPage({ scripts: scripts.slice(0, 4) });
    page.run(`Object.defineProperty(__DESK_INTERNALS__, '__DESK_PATTERN__', { value: Object.freeze({ pattern: 'isolation' }) })`);
    page.run(dispatcher);
    page.run(core);
    page.run(`__DESK_INTERNALS__.invoke('cmd')`);
    assert.equal(page.requests.length, 0);
    assert.equal(page.posted.length, 0);
    assert.equal(page.console.error.length, 1);
    assert.match(page.console.error[0][0], /isolation/);
  });
});

describe('error replies', () => {
  test('an error reply keeps its JSON value', async () => {
    const page = createPage({ respond: () => errorJson('{"code":3}') });
    assert.deepEqual(plain(await stateOf(page.window.__DESK_INTERNALS__.invoke('cmd'))), { status: 'rejected', reason: { code: 3 } });
  });
});
