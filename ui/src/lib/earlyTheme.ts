import { readTheme, type Theme } from './settings';
import { within } from './within';

declare global {
  interface Window {
    // Set by index.html's first script: the stored theme, asked for before the page's script loaded.
    __TOLVEK_STORED_THEME__?: Promise<unknown>;
  }
}

let theme: Theme | null = null;

// The page's script waits for that answer (normally in long ago) before its first render, so that the render
// draws the theme the first screen already shows. Bounded: a slow answer leaves the default.
export async function awaitStoredTheme(boundMs = 100): Promise<void> {
  const asked = window.__TOLVEK_STORED_THEME__;
  if (!asked) return;
  theme = readTheme(await within(asked, boundMs));
}

// The theme the settings start with, until their own read has finished.
export function themeAtStart(): Theme {
  return theme ?? 'dark';
}

// Test hook: a fresh page life.
export function forgetStoredTheme(): void {
  theme = null;
}
