import { useEffect } from 'react';
import { windowFacade } from '../lib/bridge';
import { resolveTheme, type Theme } from '../lib/settings';

const darkQuery = '(prefers-color-scheme: dark)';

function applyTheme(theme: Theme): void {
  const prefersDark = window.matchMedia?.(darkQuery).matches ?? false;
  const resolved = resolveTheme(theme, prefersDark);
  const root = document.documentElement;
  if (resolved === 'light') root.setAttribute('data-theme', 'light');
  else root.removeAttribute('data-theme');
  // The window's own theme and background are not the page's to change: both requests are refused, by design.
  windowFacade.setTheme(resolved).catch(() => undefined);
  windowFacade.setBackgroundColor(resolved === 'light' ? '#f3f4f6' : '#0d0d10').catch(() => undefined);
}

export function useAppliedTheme(theme: Theme): void {
  useEffect(() => {
    applyTheme(theme);
    if (theme !== 'system' || !window.matchMedia) return;
    const query = window.matchMedia(darkQuery);
    const follow = () => applyTheme('system');
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [theme]);
}
