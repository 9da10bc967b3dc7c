// Sends links that the page opens outside itself to the link opener instead of navigating the window.
// Called with { origin, schemes }.
(function (boot) {
  'use strict';
  if (window.top !== window || window.location.origin !== boot.origin) return;
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const anchor = event.composedPath().find(function (node) {
      return node instanceof HTMLAnchorElement && node.href;
    });
    if (!anchor) return;
    let url;
    try {
      url = new URL(anchor.href, window.location.href);
    } catch (error) {
      return;
    }
    if (url.origin === window.location.origin || !boot.schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__TOLVEK_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error('open_url failed:', error);
    });
  });
})
