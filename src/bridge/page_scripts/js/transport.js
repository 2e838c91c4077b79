// The transport: __DESK_INTERNALS__.postMessage sends one invocation message to
// the host, over the ipc custom scheme while that works and over the web
// view's post-message channel once it has failed in this document.
//
// The invocation key lives only in this closure. It never enters an object
// that page code can reach: the scheme transport puts it in a header record
// and request init without prototypes, and the message transport appends it to
// the already encoded text. The built-ins used on the way are taken now,
// before any page script runs.
(function () {
  'use strict';
  const KEY = __DESK_TMPL_INVOKE_KEY__;
  const PLATFORM = __DESK_TMPL_PLATFORM__;
  const CHANNEL_FETCH_COMMAND = __DESK_TMPL_FETCH_COMMAND__;
  const encodePayload = (
__DESK_TMPL_PAYLOAD_ENCODER__
  );

  const internals = window.__DESK_INTERNALS__;
  const pageIpc = window.ipc;
  const fetchNative = window.fetch;
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const ownKeys = Object.keys;
  const emptyRecord = () => Object.create(null);
  const sliceText = uncurry(String.prototype.slice);
  const splitText = uncurry(String.prototype.split);
  const lowerCase = uncurry(String.prototype.toLowerCase);
  const then = uncurry(Promise.prototype.then);
  const stringify = JSON.stringify;
  const KEY_MEMBER = ',"__DESK_INVOKE_KEY__":' + JSON.stringify(KEY) + '}';
  const OWN_HEADERS = ['content-type', 'desk-callback', 'desk-error', 'desk-invoke-key'];

  // Set when a call over the custom scheme fails; from then on every call of
  // this document goes over the post-message channel.
  let useMessageTransport = false;

  function copyHeaders(given) {
    const headers = emptyRecord();
    if (given !== null && typeof given === 'object') {
      const names = ownKeys(given);
      for (let i = 0; i < names.length; i++) {
        if (OWN_HEADERS.indexOf(lowerCase(names[i])) === -1) headers[names[i]] = given[names[i]];
      }
    }
    return headers;
  }

  function reportError(error) {
    if (typeof window.reportError === 'function') {
      window.reportError(error);
    } else {
      console.error(error);
    }
  }

  // A value that JSON text gives as it is, without the encoder's care.
  const isPlainValue = (value) =>
    value === null || typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean';

  // The message's text: its record {cmd, callback, error, options, payload}
  // through the encoder, the key member put in place of the closing brace.
  // A call as invoke makes it (a text or number for each of the first three,
  // no options record of its own) is written out directly around the
  // payload, which alone goes through the encoder, in a record of its own so
  // it meets the encoder under the same member name; the text is the same.
  function messageText(message) {
    const given = message.options;
    const objectOptions = given !== null && typeof given === 'object';
    let options = null;
    if (objectOptions) {
      options = emptyRecord();
      const names = ownKeys(given);
      for (let i = 0; i < names.length; i++) options[names[i]] = given[names[i]];
    }
    const cmd = message.cmd;
    const callback = message.callback;
    const error = message.error;
    const payload = message.payload;
    if (!objectOptions && isPlainValue(cmd) && isPlainValue(callback) && isPlainValue(error)) {
      const holder = emptyRecord();
      holder.payload = payload;
      const encoded = encodePayload(holder).data;
      return '{"cmd":' + stringify(cmd) + ',"callback":' + stringify(callback) + ',"error":' + stringify(error) +
        ',"options":{"customProtocolIpcBlocked":' + (useMessageTransport ? 'true' : 'false') + '}' +
        (encoded === '{}' ? '' : ',' + sliceText(encoded, 1, -1)) + KEY_MEMBER;
    }
    if (options === null) options = emptyRecord();
    options.customProtocolIpcBlocked = useMessageTransport;
    const body = emptyRecord();
    body.cmd = cmd;
    body.callback = callback;
    body.error = error;
    body.options = options;
    body.payload = payload;
    const text = encodePayload(body).data;
    if (typeof text !== 'string' || text[text.length - 1] !== '}') {
      throw new TypeError('page bridge: the message could not be encoded as a JSON object');
    }
    return sliceText(text, 0, -1) + KEY_MEMBER;
  }

  function sendOverMessageChannel(message) {
    (pageIpc || window.ipc).postMessage(messageText(message));
  }

  // The reply's body, read by the kind its headers name.
  function readBody(response) {
    const contentType = splitText(response.headers.get('Content-Type') || '', ',')[0];
    if (contentType === 'application/json') return response.json();
    if (contentType === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  // An exception thrown by the page's own callback is the page's, not a
  // transport failure: it is reported like any uncaught error.
  function deliver(id, value) {
    try {
      internals.runCallback(id, value);
    } catch (error) {
      reportError(error);
    }
  }

  function fallBack(message, reason) {
    useMessageTransport = true;
    const what = reason && typeof reason === 'object' && 'message' in reason ? reason.message : reason;
    const lost = message.cmd === CHANNEL_FETCH_COMMAND ? ' (if the host answered, that channel data is gone)' : '';
    console.warn(
      'page bridge: calling the host over the ipc custom protocol failed on ' + PLATFORM + ' (' + String(what) +
        '); this page now sends its calls with postMessage' + lost,
    );
    try {
      sendOverMessageChannel(message);
    } catch (error) {
      internals.runCallback(message.error, error);
    }
  }

  // The address of the last command called, kept for the next call of the
  // same command (a text: anything else is converted anew every time).
  let lastCommand = null;
  let lastAddress = '';
  function commandAddress(cmd) {
    if (typeof cmd !== 'string' || cmd !== lastCommand) {
      lastAddress = internals.convertFileSrc(cmd, 'ipc');
      lastCommand = typeof cmd === 'string' ? cmd : null;
    }
    return lastAddress;
  }

  function sendOverScheme(message) {
    const encoded = encodePayload(message.payload);
    const headers = copyHeaders(message.options && message.options.headers);
    headers['Content-Type'] = encoded.contentType;
    headers['Desk-Callback'] = String(message.callback);
    headers['Desk-Error'] = String(message.error);
    headers['Desk-Invoke-Key'] = KEY;
    const init = emptyRecord();
    init.method = 'POST';
    init.body = encoded.data;
    init.headers = headers;
    let reply;
    try {
      reply = fetchNative(commandAddress(message.cmd), init);
    } catch (error) {
      fallBack(message, error);
      return;
    }
    // The body's promise gets the last two steps itself: no promise of the
    // transport's own stands between the body and the page's callback.
    const failed = (error) => fallBack(message, error);
    then(
      reply,
      (response) => {
        let body;
        let id;
        try {
          id = response.headers.get('Desk-Response') === 'ok' ? message.callback : message.error;
          body = readBody(response);
        } catch (error) {
          failed(error);
          return;
        }
        then(body, (value) => deliver(id, value), failed);
      },
      failed,
    );
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function postMessage(message) {
      if (useMessageTransport) {
        sendOverMessageChannel(message);
      } else {
        sendOverScheme(message);
      }
    },
  });
})();
