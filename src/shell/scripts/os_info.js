// The operating-system facility's values, read by the page without a round trip. Called with the values.
(function (os) {
  'use strict';
  Object.defineProperty(window, '__TOLVEK_OS_PLUGIN_INTERNALS__', {
    value: Object.freeze(os),
    writable: false,
    configurable: false,
  });
})
