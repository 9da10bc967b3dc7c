// The page's bridge to the shell, injected before any page script. The shell calls this function with
// { key, origin, label } and defines window.__TOLVEK_INTERNALS__ from it.
//
// invoke(cmd, args, options): POST ipc://localhost/<cmd> with the JSON arguments (or raw bytes for an
// ArrayBuffer or typed array), answered once: resolves with the JSON answer, rejects with the error value.
// Events: transformCallback(fn, once) gives an id to pass as `handler` to plugin:event|listen; the shell
// then calls runCallback(id, { event, id, payload }) for each event.
// A large answer comes first as a message of its own, deliver(key, id, text); its response (202) then names it.
(function (boot) {
  'use strict';
  // Only the app's own main frame gets the channel (and the key).
  if (window.top !== window || window.location.origin !== boot.origin) return;

  // Everything the bridge calls is taken now, before any page script runs: page script may replace globals
  // and prototype members later, and none of its functions may ever see the key or an object holding it.
  const apply = Reflect.apply;
  const fetchRef = window.fetch;
  const encode = window.encodeURIComponent;
  const toText = String;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const ownKeys = Object.keys;
  const createObject = Object.create;
  const ArrayBufferRef = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const responseText = Response.prototype.text;
  const responseOk = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  const responseStatus = Object.getOwnPropertyDescriptor(Response.prototype, 'status').get;
  const MapRef = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const key = boot.key;
  const callbacks = new MapRef();
  const delivered = new MapRef();
  let nextCallback = 1;

  // Only the shell knows the key: page script cannot slip an answer in.
  function deliver(givenKey, id, text) {
    if (givenKey === key && typeof text === 'string') apply(mapSet, delivered, [id, text]);
  }

  function takeDelivered(id) {
    const text = apply(mapGet, delivered, [id]);
    apply(mapDelete, delivered, [id]);
    if (typeof text !== 'string') throw 'the answer was not delivered';
    return text;
  }

  function transformCallback(fn, once) {
    const id = nextCallback++;
    apply(mapSet, callbacks, [id, { fn: typeof fn === 'function' ? fn : function () {}, once: Boolean(once) }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, data) {
    const entry = apply(mapGet, callbacks, [id]);
    if (!entry) return;
    if (entry.once) apply(mapDelete, callbacks, [id]);
    entry.fn(data);
  }

  async function invoke(cmd, args, options) {
    const payload = args === undefined ? {} : args;
    const raw = payload instanceof ArrayBufferRef || isView(payload);
    // Objects without a prototype: the engine's reading of the request options and headers then finds no
    // inherited member a page could have defined as a getter.
    const headers = createObject(null);
    const extra = options ? options.headers : undefined;
    if (extra !== null && typeof extra === 'object') {
      // An index loop: for-of would call the array iterator, which page script can replace.
      const names = ownKeys(extra);
      for (let i = 0; i < names.length; i++) headers[names[i]] = toText(extra[names[i]]);
    }
    headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['Tolvek-Invoke-Key'] = key;
    const request = createObject(null);
    request.method = 'POST';
    request.body = raw ? payload : stringify(payload);
    request.headers = headers;
    const response = await apply(fetchRef, window, ['ipc://localhost/' + encode(toText(cmd)), request]);
    let text = await apply(responseText, response, []);
    if (apply(responseStatus, response, []) === 202) text = takeDelivered(parse(text));
    const value = text.length > 0 ? parse(text) : null;
    if (apply(responseOk, response, [])) return value;
    throw value;
  }

  const label = { label: boot.label };
  Object.defineProperty(window, '__TOLVEK_INTERNALS__', {
    value: Object.freeze({
      invoke,
      deliver,
      transformCallback,
      unregisterCallback,
      runCallback,
      metadata: Object.freeze({ currentWindow: Object.freeze(label), currentWebview: Object.freeze({ ...label, windowLabel: boot.label }) }),
    }),
    writable: false,
    configurable: false,
  });
})
