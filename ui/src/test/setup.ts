import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { loadMarkdown } from '../lib/markdownLoader';

// The page loads its parser on first use; the tests have it from the start, so that a render right after
// leaving Edit shows the preview as the page's workerless fallback does once it has loaded.
await loadMarkdown();

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TOLVEK_INTERNALS__;
  delete window.__TOLVEK_OS_PLUGIN_INTERNALS__;
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-platform');
});
