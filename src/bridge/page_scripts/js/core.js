// The bridge's own functions: custom-scheme URLs, the callback registry and
// invoke.
(function () {
  'use strict';
  const PLATFORM = __DESK_TMPL_PLATFORM__;
  const SCHEME = __DESK_TMPL_SCHEME__;
  const internals = window.__DESK_INTERNALS__;
  const encodeComponent = encodeURIComponent;
  const PromiseCtor = Promise;
  const startTimer = setInterval;
  const stopTimer = clearInterval;
  const randomSource = window.crypto;
  const fillRandom = randomSource.getRandomValues.bind(randomSource);
  const callbacks = new Map();
  const randomWord = new Uint32Array(1);

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeComponent(filePath);
    return PLATFORM === 'windows' ? SCHEME + '://' + protocol + '.localhost/' + path : protocol + '://localhost/' + path;
  }

  function freshId() {
    let id;
    do {
      id = fillRandom(randomWord)[0];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = freshId();
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) return callback(data);
    console.warn(
      'page bridge: no callback with id ' + id + ' is waiting in this page; the reply belongs to a call that has ' +
        'already settled or was made before the page was reloaded',
    );
    return undefined;
  }

  // Calls made before __DESK_INTERNALS__.ipc exists wait here, in order.
  const waiting = [];
  let waitTimer = null;

  function dispatch(message) {
    try {
      internals.ipc(message);
    } catch (error) {
      runCallback(message.error, error);
    }
  }

  function sendWaiting() {
    if (typeof internals.ipc !== 'function') return;
    stopTimer(waitTimer);
    waitTimer = null;
    for (const message of waiting.splice(0)) dispatch(message);
  }

  function send(message) {
    if (waiting.length === 0 && typeof internals.ipc === 'function') {
      dispatch(message);
      return;
    }
    waiting.push(message);
    if (waitTimer === null) waitTimer = startTimer(sendWaiting, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new PromiseCtor((resolve, reject) => {
      // Each of the pair removes both when run.
      const callback = freshId();
      callbacks.set(callback, (value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(value);
      });
      const error = freshId();
      callbacks.set(error, (value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(value);
      });
      send({ cmd, callback, error, payload, options });
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
