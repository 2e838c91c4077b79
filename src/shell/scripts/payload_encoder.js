// The payload encoder: an expression whose value is a function from a value to
// { contentType, data }. Buffers, views on them and arrays travel unchanged as
// bytes; everything else becomes JSON text. The built-ins it relies on are
// taken when the script runs, before any page script can replace them, and
// values are told apart by their internal slots rather than by instanceof.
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
  const isByteArray = (value) => isView(value) && typedArrayName(value) === 'Uint8Array';

  function toJsonValue(key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isMap(value)) return fromEntries(mapEntries(value));
    if (isByteArray(value)) return arrayFrom(value);
    if (isArrayBuffer(value)) return arrayFrom(new ByteArray(value));
    if ('__DESK_TO_IPC_KEY__' in value) {
      const toIpc = value.__DESK_TO_IPC_KEY__;
      if (typeof toIpc === 'function') return toIpc.call(value);
    }
    return value;
  }

  return function encodePayload(value) {
    if (isArrayBuffer(value) || isView(value) || isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: stringify(value, toJsonValue) };
  };
})()
