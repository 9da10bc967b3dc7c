import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TOLVEK_INTERNALS__;
  delete window.__TOLVEK_OS_PLUGIN_INTERNALS__;
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-platform');
});
