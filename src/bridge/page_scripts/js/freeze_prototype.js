// The prototype freeze, present only when the built-in configuration asks
// for it.
Object.freeze(Object.prototype);
