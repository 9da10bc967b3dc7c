import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, test } from 'vitest';
import indexHtml from '../index.html?raw';
import App from './App';
import { awaitStoredTheme, forgetStoredTheme } from './lib/earlyTheme';
import { forgetSettingsStore } from './lib/settings';
import { FakeShell } from './test/fakeShell';
import { settle } from './test/renderApp';

// index.html as the engine gets it: its first screen and the script that runs before the page's own.
const page = new DOMParser().parseFromString(indexHtml, 'text/html');
const firstScript = page.querySelector('head script:not([src])')!.textContent!;
const html = document.documentElement;

// What the eye sees of a tree: elements, their classes and the attributes that show, and the texts.
function shape(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.textContent);
  if (!(node instanceof Element)) return '';
  const shown = ['type', 'placeholder', 'checked', 'value']
    .filter((name) => node.hasAttribute(name))
    .map((name) => `${name}=${node.getAttribute(name)}`);
  const classes = [...node.classList].sort().join('.');
  // The list's content comes from the core; the first screen leaves it empty.
  const children = node.classList.contains('note-list') ? [] : [...node.childNodes].map(shape);
  return `<${node.tagName.toLowerCase()}.${classes} ${shown.join(' ')}>${children.join('')}</>`;
}

// The first screen in the document, then index.html's first script run against the shell.
async function paintFirstScreen() {
  const root = document.createElement('div');
  root.id = 'root';
  root.innerHTML = page.getElementById('root')!.innerHTML;
  document.body.append(root);
  html.setAttribute('data-theme-pending', '');
  window.eval(firstScript);
  await window.__TOLVEK_STORED_THEME__;
  return root;
}

const activeChoice = (root: Element) =>
  [...root.querySelectorAll('.theme-toggle-btn.active')].map((button) => button.textContent);

afterEach(() => {
  delete window.__TOLVEK_STORED_THEME__;
  forgetStoredTheme();
  forgetSettingsStore();
  html.removeAttribute('data-theme-pending');
  document.getElementById('root')?.remove();
});

describe('the first screen before the page script', () => {
  test('is the layout of the first render, with the list left empty', async () => {
    new FakeShell();
    const { container } = render(<App />);
    expect(shape(page.getElementById('root')!.firstElementChild!)).toBe(shape(container.firstElementChild!));
    await settle();
  });

  test.each([
    { stored: 'light', prefersDark: true, light: true, active: '☀️ Light' },
    { stored: 'dark', prefersDark: false, light: false, active: '🌙 Dark' },
    { stored: 'system', prefersDark: false, light: true, active: '🖥️ System' },
    { stored: 'system', prefersDark: true, light: false, active: '🖥️ System' },
    { stored: undefined, prefersDark: false, light: false, active: '🌙 Dark' },
    { stored: 'blue', prefersDark: false, light: false, active: '🌙 Dark' },
  ])('stored $stored (system dark: $prefersDark) paints in its theme, and the page takes over without a change', async ({
    stored,
    prefersDark,
    light,
    active,
  }) => {
    const shell = new FakeShell({ prefersDark, settings: stored === undefined ? {} : { 'tolvek-theme': stored } });
    const root = await paintFirstScreen();
    expect(html.getAttribute('data-theme')).toBe(light ? 'light' : null);
    expect(html.hasAttribute('data-theme-pending')).toBe(false);
    expect(activeChoice(root)).toEqual([active]);
    expect(html.getAttribute('data-platform')).toBe('windows');

    // The page's script: the theme it waited for, then its first render over the same element.
    const changes: (string | null)[] = [];
    const watch = new MutationObserver(() => changes.push(html.getAttribute('data-theme')));
    watch.observe(html, { attributes: true, attributeFilter: ['data-theme'] });
    await awaitStoredTheme();
    render(<App />, { container: root });
    await settle();
    await act(async () => watch.takeRecords());
    watch.disconnect();
    expect(changes.every((theme) => theme === (light ? 'light' : null))).toBe(true);
    expect(html.getAttribute('data-theme')).toBe(light ? 'light' : null);
    expect(activeChoice(root)).toEqual([active]);
    expect(shell.calls.filter((c) => c.cmd === 'plugin:store|set')).toEqual([]);
  });

  test('an unreadable store shows the first screen in the default theme at once', async () => {
    const shell = new FakeShell({ settings: { 'tolvek-theme': 'light' } });
    shell.refuse('plugin:store|load', 'failed to read settings.json');
    const root = await paintFirstScreen();
    expect(html.getAttribute('data-theme')).toBeNull();
    expect(html.hasAttribute('data-theme-pending')).toBe(false);
    expect(activeChoice(root)).toEqual(['🌙 Dark']);
  });
});
