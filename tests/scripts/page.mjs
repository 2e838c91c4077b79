// A small fake of a browser page for the page scripts: a fresh global scope
// (node:vm) with a window, fetch, crypto, console, timers, the engine's
// post-message channel and a minimal DOM. The scripts are the ones the shell
// renders, read from desk_render_page_scripts.
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const RENDERER = process.env.DESK_RENDER_PAGE_SCRIPTS;
if (!RENDERER) {
  throw new Error('DESK_RENDER_PAGE_SCRIPTS must name the desk_render_page_scripts program (ctest sets it)');
}

// A key over the Z85 alphabet, like the ones the program makes.
export const KEY = 'q7.Lw:+R=^!/*?&<>(Z]';

const rendered = new Map();

// The rendered scripts: { transport, scripts: [...7 kinds in order], coreParts }.
export function render({
  key = KEY,
  platform = 'windows',
  https = false,
  freeze = false,
  windowLabel = 'main',
  webviewLabel = 'main',
} = {}) {
  const args = ['--key', key, '--platform', platform, '--window-label', windowLabel, '--webview-label', webviewLabel];
  if (https) args.push('--https');
  if (freeze) args.push('--freeze');
  const cacheKey = JSON.stringify(args);
  if (!rendered.has(cacheKey)) rendered.set(cacheKey, JSON.parse(execFileSync(RENDERER, args, { encoding: 'utf8' })));
  return rendered.get(cacheKey);
}

export class FakeElement {
  constructor(tagName, attributes = {}, children = []) {
    this.tagName = tagName.toUpperCase();
    this.attributes = { ...attributes };
    this.parent = null;
    for (const child of children) child.parent = this;
  }
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? String(this.attributes[name]) : null;
  }
}
export class FakeHTMLElement extends FakeElement {}
export class FakeSVGElement extends FakeElement {}

// Builds a tree from nested arrays: [tag, attributes, ...children]. Elements
// whose attributes carry `id` are returned by that id. Tags starting with
// "svg:" make non-HTML elements.
export function buildTree(spec, byId = {}) {
  const [tag, attributes = {}, ...childSpecs] = spec;
  const children = childSpecs.map((child) => buildTree(child, byId).root);
  const { id, ...rest } = attributes;
  const element = tag.startsWith('svg:')
    ? new FakeSVGElement(tag.slice(4), rest, children)
    : new FakeHTMLElement(tag, rest, children);
  if (id) byId[id] = element;
  return { root: element, byId };
}

// A page with the scripts run in order. Options:
//   platform, https, freeze, key, windowLabel, webviewLabel: passed to render
//   scripts: the texts to run instead of the rendered list
//   respond(request): the fake host behind fetch; returns a Response or a
//     promise of one, or throws / rejects to model a blocked request
//   randomWords: the values crypto.getRandomValues hands out, in order
//   before(window): runs before the scripts, e.g. to prepare the global scope
export function createPage(options = {}) {
  const platform = options.platform ?? 'windows';
  const context = vm.createContext({});
  const window = vm.runInContext('globalThis.window = globalThis', context);

  const consoleLog = { log: [], warn: [], error: [] };
  const record = (kind) => (...args) => consoleLog[kind].push(args.map((a) => (a instanceof Error || (a && a.stack) ? a.message : a)));
  window.console = { log: record('log'), warn: record('warn'), error: record('error') };

  const randomWords = [...(options.randomWords ?? [])];
  let nextWord = 1000;
  const randomCalls = [];
  window.crypto = {
    getRandomValues(array) {
      randomCalls.push(array.length);
      for (let i = 0; i < array.length; i++) array[i] = randomWords.length ? randomWords.shift() : nextWord++;
      return array;
    },
  };

  const timers = new FakeTimers();
  window.setInterval = (fn, ms) => timers.add(fn, ms, true);
  window.clearInterval = (id) => timers.remove(id);
  window.setTimeout = (fn, ms) => timers.add(fn, ms, false);
  window.clearTimeout = (id) => timers.remove(id);

  const requests = [];
  const respond = options.respond ?? (() => okJson('null'));
  window.fetch = function fetch(url, init) {
    // A browser reads every member of the request init by ordinary property
    // access, inherited ones included.
    for (const member of REQUEST_INIT_MEMBERS) void init[member];
    const headers = {};
    for (const name of Object.keys(init.headers)) headers[name] = init.headers[name];
    const request = { url, method: init.method, headers, body: init.body, init };
    requests.push(request);
    try {
      return Promise.resolve(respond(request));
    } catch (error) {
      return Promise.reject(error);
    }
  };

  const posted = [];
  const post = (text) => posted.push(text);
  if (platform === 'windows') {
    window.chrome = { webview: { postMessage: post } };
  } else {
    window.webkit = { messageHandlers: { ipc: { postMessage: post } } };
  }

  const documentListeners = [];
  window.HTMLElement = FakeHTMLElement;
  window.document = {
    addEventListener(type, listener, capture) {
      documentListeners.push({ type, listener, capture });
    },
  };

  if (options.before) options.before(window, context);
  const scripts = options.scripts ?? render({ ...options, platform }).scripts;
  scripts.forEach((script, index) => vm.runInContext(script, context, { filename: `page-script-${index + 1}.js` }));

  return {
    window,
    context,
    console: consoleLog,
    requests,
    posted,
    timers,
    randomCalls,
    // Runs page code in the page's own scope (values it makes belong to the page).
    run(code) {
      return vm.runInContext(code, context);
    },
    // Presses the mouse on `target` and reports what the page scripts did.
    mousedown(target, { button = 0, detail = 1 } = {}) {
      const path = [];
      for (let node = target; node; node = node.parent) path.push(node);
      path.push(window.document, window);
      const event = {
        type: 'mousedown',
        button,
        detail,
        target,
        defaultPrevented: false,
        immediatePropagationStopped: false,
        composedPath: () => path,
        preventDefault() {
          this.defaultPrevented = true;
        },
        stopImmediatePropagation() {
          this.immediatePropagationStopped = true;
        },
      };
      for (const { type, listener } of documentListeners) if (type === 'mousedown') listener.call(window.document, event);
      return event;
    },
  };
}

const REQUEST_INIT_MEMBERS = [
  'body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority',
  'redirect', 'referrer', 'referrerPolicy', 'signal', 'window',
];

export class FakeTimers {
  constructor() {
    this.now = 0;
    this.nextId = 1;
    this.pending = new Map();
  }
  add(fn, ms, repeat) {
    const id = this.nextId++;
    this.pending.set(id, { fn, ms, repeat, due: this.now + ms });
    return id;
  }
  remove(id) {
    this.pending.delete(id);
  }
  get count() {
    return this.pending.size;
  }
  // Advances the clock by `ms`, running every timer that falls due, in order.
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let nextId = null;
      let next = null;
      for (const [id, timer] of this.pending) if (timer.due <= end && (!next || timer.due < next.due)) [nextId, next] = [id, timer];
      if (!next) break;
      this.now = next.due;
      if (next.repeat) next.due += next.ms;
      else this.pending.delete(nextId);
      next.fn();
    }
    this.now = end;
  }
}

// Replies as the host writes them.
export function okJson(text) {
  return new Response(text, { headers: { 'Content-Type': 'application/json', 'Desk-Response': 'ok' } });
}
export function errorJson(text) {
  return new Response(text, { headers: { 'Content-Type': 'application/json', 'Desk-Response': 'error' } });
}

// Lets pending promise jobs and I/O callbacks run.
export async function settle() {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setImmediate(resolve));
}

// The state of a page promise once pending jobs have run. Handlers are
// attached at once, so a rejection is never reported as unhandled.
export async function stateOf(promise) {
  let state = { status: 'pending' };
  promise.then(
    (value) => {
      state = { status: 'resolved', value };
    },
    (reason) => {
      state = { status: 'rejected', reason };
    },
  );
  await settle();
  return state;
}

// The invocation message a posted text carries.
export function parsePosted(text) {
  return JSON.parse(text);
}
