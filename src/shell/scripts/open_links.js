// Sends links that the page opens outside itself to the link opener instead of navigating the window, and keeps
// links to the app's other addresses from taking the page away.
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
    if (url.origin === window.location.origin) {
      // The page never leaves itself for another of the app's addresses; a jump within it is the page's own.
      const here = new URL(window.location.href);
      url.hash = here.hash = '';
      if (url.href !== here.href || !anchor.hash) event.preventDefault();
      return;
    }
    if (!boot.schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__TOLVEK_INTERNALS__.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error('open_url failed:', error);
    });
  });
})
