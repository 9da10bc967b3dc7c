import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import indexHtml from '../index.html?raw';
import App from './App';
import { awaitEarlyListing, beginEarlyListing, forgetEarlyListing } from './lib/earlyListing';
import { awaitStoredTheme, forgetStoredTheme } from './lib/earlyTheme';
import { forgetSettingsStore } from './lib/settings';
import { FakeShell } from './test/fakeShell';
import { recordInsertedText } from './test/engineEditing';
import { settle } from './test/renderApp';
import { startPage } from './startPage';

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

// index.html's first script, on a first screen still left out of the layout. Its cap on that wait is a timer of
// its own: each test lets it run out, so that it reaches no later test.
let firstScriptRan = false;
function runFirstScript() {
  html.setAttribute('data-first-screen-pending', '');
  window.eval(firstScript);
  firstScriptRan = true;
}

// The first screen in the document, then index.html's first script run against the shell.
async function paintFirstScreen() {
  const root = document.createElement('div');
  root.id = 'root';
  root.innerHTML = page.getElementById('root')!.innerHTML;
  document.body.append(root);
  runFirstScript();
  await window.__TOLVEK_STORED_THEME__;
  return root;
}

// The rows of the list, each as the eye sees it.
const rowsOf = (root: Element) => [...root.querySelector('.note-list')!.children].map(shape);

const activeChoice = (root: Element) =>
  [...root.querySelectorAll('.theme-toggle-btn.active')].map((button) => button.textContent);

afterEach(async () => {
  if (firstScriptRan) await new Promise((done) => setTimeout(done, 160));
  firstScriptRan = false;
  delete window.__TOLVEK_STORED_THEME__;
  delete window.__TOLVEK_EARLY_LISTING__;
  delete window.__TOLVEK_TYPED_AHEAD__;
  forgetStoredTheme();
  forgetEarlyListing();
  forgetSettingsStore();
  html.removeAttribute('data-first-screen-pending');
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
    await window.__TOLVEK_EARLY_LISTING__!.shown;
    await settle();
    expect(html.getAttribute('data-theme')).toBe(light ? 'light' : null);
    expect(html.hasAttribute('data-first-screen-pending')).toBe(false);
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
    await window.__TOLVEK_EARLY_LISTING__!.shown;
    await settle();
    expect(html.getAttribute('data-theme')).toBeNull();
    expect(html.hasAttribute('data-first-screen-pending')).toBe(false);
    expect(activeChoice(root)).toEqual(['🌙 Dark']);
  });

  test.each([
    { name: 'the list', held: 'list_notes' as const },
    { name: 'the theme', held: 'plugin:store|get' as const },
  ])('is left out of the layout while $name is on its way, and shows after 150 ms in any case', async ({ held }) => {
    vi.useFakeTimers();
    try {
      const shell = new FakeShell({ files: { 'temp_Idea.md': '<!-- ephemeral -->\nkept' } });
      const release = shell.hold(held);
      runFirstScript();
      await vi.advanceTimersByTimeAsync(149);
      expect(html.hasAttribute('data-first-screen-pending')).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(html.hasAttribute('data-first-screen-pending')).toBe(false);
      release();
      await vi.advanceTimersByTimeAsync(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the notes in the first screen', () => {
  const draft = (text: string) => `<!-- ephemeral -->\n${text}`;
  const many = Object.fromEntries(Array.from({ length: 50 }, (_, i) => [`temp_Note_${i}.md`, draft(`text ${i}`)]));
  test.each([
    {
      name: 'drafts beside saved notes',
      files: {
        'temp_Shopping.md': draft('milk & <b>eggs</b>'),
        'temp_Blank.md': draft('   \n'),
        'temp_Windows.md': '<!-- ephemeral -->\r\nline from a CR LF file',
        'temp_Long.md': draft('a line that is a good deal longer than forty characters'),
        'vault_Plan.md': 'a saved note',
      },
      rows: 4,
    },
    { name: 'only saved notes', files: { 'vault_Plan.md': 'a saved note' }, rows: 1 },
    { name: 'no notes', files: {}, rows: 1 },
    { name: 'more drafts than are in sight', files: many, rows: 42 },
  ])('$name: listed as the first render lists them, and kept when the page takes over', async ({ files, rows }) => {
    const shell = new FakeShell({ files });
    const root = await paintFirstScreen();
    await window.__TOLVEK_EARLY_LISTING__!.shown;
    // Asked as the start-up sequence asks: archiving first, then the list.
    const noteCalls = () => shell.calls.filter((c) => c.cmd === 'list_notes' || c.cmd === 'archive_notes');
    expect(noteCalls().map((c) => c.cmd)).toEqual(['archive_notes', 'list_notes']);
    const shown = rowsOf(root);
    expect(shown).toHaveLength(rows);

    // The page's script takes the answers the first script asked for, and its first render keeps the rows.
    beginEarlyListing();
    await Promise.all([awaitStoredTheme(), awaitEarlyListing()]);
    render(<App />, { container: root });
    expect(rowsOf(root).slice(0, rows)).toEqual(shown);
    expect(noteCalls()).toHaveLength(2);
    await settle();
  });

  test('a list that fails leaves the first screen empty and the page lists the notes itself', async () => {
    const shell = new FakeShell({ files: { 'temp_Idea.md': '<!-- ephemeral -->\nkept' } });
    shell.refuse('list_notes', 'Failed to read the notes folder');
    const root = await paintFirstScreen();
    await window.__TOLVEK_EARLY_LISTING__!.shown.catch(() => undefined);
    expect(rowsOf(root)).toEqual([]);
    shell.overrides.delete('list_notes');
    render(<App />, { container: root });
    await settle();
    expect(root.querySelector('.note-item-title')?.textContent).toBe('Idea');
  });
});

describe('keys typed before the page takes over', () => {
  test('show in the first screen and go into the editor with the first render', async () => {
    new FakeShell();
    const root = await paintFirstScreen();
    // Kept, not typed: fireEvent answers false for an event whose default was prevented.
    for (const key of ['h', 'e', 'x', 'Backspace', 'y', 'Enter', '🙂']) {
      expect(fireEvent.keyDown(document.body, { key })).toBe(false);
    }
    // Shortcuts and keys that type nothing are left alone.
    expect(fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(document.body, { key: 'Shift' })).toBe(true);
    expect(root.querySelector('textarea')!.value).toBe('hey\n🙂');

    const { inserted, restore } = recordInsertedText();
    try {
      beginEarlyListing();
      await act(async () => startPage());
      await settle();
    } finally {
      restore();
    }
    expect(inserted).toEqual(['hey\n🙂']);
    expect(document.activeElement).toBe(root.querySelector('.text-textarea'));
    // The page has the keys from here on.
    expect(fireEvent.keyDown(document.body, { key: 'z' })).toBe(true);
  });
});
