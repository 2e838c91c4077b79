// The payload encoder: an expression whose value is a function from a value to
// { contentType, data }. Buffers, views on them and arrays travel unchanged as
// bytes; everything else becomes JSON text. The built-ins it relies on are
// taken when the script runs, before any page script can replace them, and
// values are told apart by their internal slots rather than by instanceof.
// Asking an object for a slot it lacks throws, and a thrown exception costs
// more than the rest of a call: arrays and objects whose prototype is
// Object.prototype or null (literals, parsed JSON, the bridge's own records)
// are taken for what they look like without asking.
(function () {
  'use strict';
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const ByteArray = Uint8Array;
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const bufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = uncurry(Map.prototype.entries);
  const typedArrayName = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const prototypeOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;

  function hasSlot(read, value) {
    try {
      read(value);
      return true;
    } catch (_) {
      return false;
    }
  }
  const isArrayBuffer = (value) => hasSlot(bufferByteLength, value);
  const isMap = (value) => hasSlot(mapSize, value);
  // An array or a plain record: neither a Map nor a buffer.
  const isListOrRecord = (value) => {
    if (isArray(value)) return true;
    const prototype = prototypeOf(value);
    return prototype === objectPrototype || prototype === null;
  };

  function toJsonValue(key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isView(value)) {
      if (typedArrayName(value) === 'Uint8Array') return arrayFrom(value);
    } else if (!isListOrRecord(value)) {
      if (isMap(value)) return fromEntries(mapEntries(value));
      if (isArrayBuffer(value)) return arrayFrom(new ByteArray(value));
    }
    if ('__DESK_TO_IPC_KEY__' in value) {
      const toIpc = value.__DESK_TO_IPC_KEY__;
      if (typeof toIpc === 'function') return toIpc.call(value);
    }
    return value;
  }

  return function encodePayload(value) {
    const object = value !== null && typeof value === 'object';
    if (object && (isArray(value) || isView(value) || (!isListOrRecord(value) && isArrayBuffer(value)))) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: stringify(value, toJsonValue) };
  };
})()
