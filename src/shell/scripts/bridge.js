// The page's bridge to the shell, injected before any page script. The shell calls this function with
// { key, origin, label } and defines window.__TOLVEK_INTERNALS__ from it.
//
// invoke(cmd, args, options): POST ipc://localhost/<cmd> with the JSON arguments (or raw bytes for an
// ArrayBuffer or typed array), answered once: resolves with the JSON answer, rejects with the error value.
// Events: transformCallback(fn, once) gives an id to pass as `handler` to plugin:event|listen; the shell
// then calls runCallback(id, { event, id, payload }) for each event.
(function (boot) {
  'use strict';
  // Only the app's own main frame gets the channel (and the key).
  if (window.top !== window || window.location.origin !== boot.origin) return;

  const fetchRef = window.fetch.bind(window);
  const encode = window.encodeURIComponent;
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn: typeof fn === 'function' ? fn : function () {}, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  async function invoke(cmd, args, options) {
    const payload = args === undefined ? {} : args;
    const raw = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    const headers = Object.assign({}, options && options.headers, {
      'Content-Type': raw ? 'application/octet-stream' : 'application/json',
      'Tolvek-Invoke-Key': boot.key,
    });
    const response = await fetchRef('ipc://localhost/' + encode(String(cmd)), {
      method: 'POST',
      body: raw ? payload : JSON.stringify(payload),
      headers,
    });
    const text = await response.text();
    const value = text.length > 0 ? JSON.parse(text) : null;
    if (response.ok) return value;
    throw value;
  }

  const label = { label: boot.label };
  Object.defineProperty(window, '__TOLVEK_INTERNALS__', {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      metadata: Object.freeze({ currentWindow: Object.freeze(label), currentWebview: Object.freeze({ ...label, windowLabel: boot.label }) }),
    }),
    writable: false,
    configurable: false,
  });
})
