import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { renderMarkdown } from '../lib/markdown';
import { fileNames } from '../test/fakeShell';
import { settle, start } from '../test/renderApp';

const textArea = () => screen.getByPlaceholderText(/^Start typing in Markdown/) as HTMLTextAreaElement;
const search = () => screen.getByPlaceholderText('Type a notepad action command...') as HTMLInputElement;
const rows = () => [...document.querySelectorAll('.palette-item')] as HTMLElement[];
const rowNames = () => rows().map((r) => r.querySelector('.palette-item-name')!.textContent);
const message = () => screen.queryByRole('alertdialog')?.querySelector('.app-message-text')?.textContent ?? null;
const ctrlP = (target: Element = document.body) => fireEvent.keyDown(target, { key: 'p', ctrlKey: true });

async function openPalette(options: Parameters<typeof start>[0] = {}) {
  const started = await start(options);
  ctrlP();
  await settle();
  return started;
}

async function run(name: string) {
  fireEvent.click(screen.getByText(name, { selector: '.palette-item-name' }));
  await settle();
}

const day = new Date(Date.UTC(2025, 2, 9, 12));
const dayTitle = 'Daily_Note_2025-03-09';
const dayFile = `vault_${dayTitle}.md`;
const template = '## Log: 2025-03-09\n\n*   Active drafting logs...';

function fixDay() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'requestAnimationFrame'] });
  vi.setSystemTime(day);
}

describe('the palette', () => {
  test('lists the nine commands in order with their descriptions and key labels', async () => {
    await openPalette();
    const shown = rows().map((r) => [
      r.querySelector('.palette-item-name')!.textContent,
      r.querySelector('.palette-item-desc')!.textContent,
      r.querySelector('.palette-shortcut')!.textContent,
    ]);
    expect(shown).toEqual([
      ['Format JSON', 'Prettifies and validates raw JSON in the editor', 'Ctrl+F'],
      ['Prettify Markdown', 'Cleans list structure and header spacing', 'Ctrl+L'],
      ['Copy as Raw HTML', 'Compiles Markdown to sanitized HTML and copies', 'Ctrl+Shift+H'],
      ['Create Daily Note', 'Creates or appends to daily journal note', 'Ctrl+D'],
      ['Append to Daily Note', "Appends selected text directly to today's log", 'Ctrl+Alt+D'],
      ['Lock / Unlock Secret Vault', 'Toggles Kestrine secure credentials lock', 'Ctrl+Alt+L'],
      ['Switch to Light Theme', 'Sets theme to a crisp white minimalist style', ''],
      ['Switch to Dark Theme', 'Sets theme to deep obsidian neon style', ''],
      ['Switch to System Theme', 'Matches system preferences dynamically', ''],
    ]);
    expect(document.activeElement).toBe(search());
    expect(rows()[0].className).toContain('selected');
  });

  test.each([
    ['theme', ['Switch to Light Theme', 'Switch to Dark Theme', 'Switch to System Theme']],
    ['zzz', 'all'],
    ['Journal', ['Create Daily Note']],
    ['SANITIZED', ['Copy as Raw HTML']],
    ['daily', ['Create Daily Note', 'Append to Daily Note']],
    ['', 'all'],
  ] as const)('the query %j', async (query, expected) => {
    await openPalette();
    fireEvent.change(search(), { target: { value: query } });
    expect(rowNames()).toHaveLength(expected === 'all' ? 9 : expected.length);
    if (expected !== 'all') expect(rowNames()).toEqual(expected);
    // The first row shown is always the highlighted one.
    expect(rows().map((r) => r.className.includes('selected'))).toEqual(rows().map((_, i) => i === 0));
  });

  test('arrow keys and Enter do nothing; Ctrl+P inside its search field leaves it open', async () => {
    const { shell } = await openPalette();
    const before = shell.calls.length;
    for (const key of ['ArrowDown', 'ArrowDown', 'Enter']) fireEvent.keyDown(search(), { key });
    ctrlP(search());
    await settle();
    expect(rows()[0].className).toContain('selected');
    expect(rows()[1].className).not.toContain('selected');
    expect(search()).toBeTruthy();
    expect(shell.calls.length).toBe(before);
  });

  test.each([
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
    ['a click on the backdrop', () => fireEvent.click(document.querySelector('.overlay-backdrop')!)],
    ['Ctrl+P outside a field', () => ctrlP()],
    ['Ctrl+Shift+V', () => fireEvent.keyDown(document.body, { key: 'V', ctrlKey: true, shiftKey: true })],
  ])('closes on %s', async (_, act) => {
    await openPalette();
    fireEvent.click(document.querySelector('.palette-box')!);
    expect(search()).toBeTruthy();
    act();
    await settle();
    expect(screen.queryByPlaceholderText('Type a notepad action command...')).toBeNull();
  });

  test('the menu item opens it with an empty query and closes the capsule', async () => {
    const { shell } = await openPalette();
    fireEvent.change(search(), { target: { value: 'theme' } });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'V', ctrlKey: true, shiftKey: true });
    await settle();
    expect(screen.getByText('📋 Clipboard History Capsule')).toBeTruthy();
    shell.emit('menu-command-palette');
    await settle();
    expect(search().value).toBe('');
    expect(rowNames()).toHaveLength(9);
    expect(screen.queryByText('📋 Clipboard History Capsule')).toBeNull();
  });
});

describe('the actions', () => {
  test('format-json rewrites and writes the note; invalid JSON leaves the text and says so', async () => {
    const { shell } = await start({ files: { 'vault_J.md': '{"b":1,"__proto__":{},"a":[]}' } });
    ctrlP();
    await run('Format JSON');
    expect(screen.queryByPlaceholderText('Type a notepad action command...')).toBeNull();
    expect(textArea().value).toBe('{\n  "b": 1,\n  "a": []\n}');
    expect(shell.files.get('vault_J.md')!.content).toBe('{\n  "b": 1,\n  "a": []\n}');

    fireEvent.change(textArea(), { target: { value: '{oops' } });
    ctrlP();
    await run('Format JSON');
    expect(message()).toBe('Error: Active note content does not contain valid JSON.');
    expect(textArea().value).toBe('{oops');
  });

  test('prettify-markdown fixes list hyphens, leaves breaks, and writes the note', async () => {
    const { shell } = await start({ files: { 'vault_M.md': '# T\n-a\n---\n  -b' } });
    ctrlP();
    await run('Prettify Markdown');
    expect(textArea().value).toBe('# T\n- a\n---\n  -b');
    expect(shell.files.get('vault_M.md')!.content).toBe('# T\n- a\n---\n  -b');
  });

  test('copy-html copies the HTML of the current text, ahead of the delayed preview', async () => {
    const { shell } = await start({ files: { 'vault_H.md': 'old' } });
    shell.emit('menu-view-split');
    await settle();
    fireEvent.change(textArea(), { target: { value: '# Now <img src=x onerror=alert(1)>' } });
    ctrlP();
    await run('Copy as Raw HTML');
    expect(shell.systemClipboard).toEqual({ text: renderMarkdown('# Now <img src=x onerror=alert(1)>'), secret: false });
    expect(shell.systemClipboard!.text).not.toContain('onerror');
    expect(message()).toBe('Markdown compiled to HTML and copied to clipboard.');

    shell.refuse('copy_text_to_clipboard', 'Failed to copy to clipboard: Could not place the specified text to the clipboard');
    fireEvent.click(screen.getByText('OK'));
    ctrlP();
    await run('Copy as Raw HTML');
    expect(message()).toBe('Could not copy HTML to clipboard.');
  });

  test('daily-note creates today\'s note with the template and keeps the open note open', async () => {
    fixDay();
    const { shell } = await start({ files: { 'vault_Open.md': 'open text' } });
    ctrlP();
    await run('Create Daily Note');
    expect(shell.files.get(dayFile)!.content).toBe(template);
    expect(shell.callsOf('write_note').at(-1)).toEqual({ title: dayTitle, content: template, isEphemeral: false, previousFilename: null });
    expect(message()).toBe(`Created ${dayTitle}!`);
    expect(textArea().value).toBe('open text');
  });

  test('daily-note on a day whose note exists opens it and writes nothing', async () => {
    fixDay();
    const { shell } = await start({ files: { [dayFile]: 'my log', 'vault_Open.md': 'open text' } });
    // The newest file opened at start is Open; the day note is older.
    expect(textArea().value).toBe('open text');
    ctrlP();
    await run('Create Daily Note');
    expect(shell.callsOf('write_note')).toHaveLength(0);
    expect(shell.files.get(dayFile)!.content).toBe('my log');
    expect(textArea().value).toBe('my log');
  });

  test('daily-note refused shows its message', async () => {
    fixDay();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start();
    shell.refuse('write_note', 'Failed to create note: Permission denied (os error 13)');
    ctrlP();
    await run('Create Daily Note');
    expect(message()).toBe('Could not create daily note.');
    expect(error).toHaveBeenCalledWith('Failed to create note: Permission denied (os error 13)');
  });

  test.each([
    ['after the template of daily-note', { [dayFile]: template }, template],
    ['with no day note yet: the entry alone', {}, ''],
    // A draft of the same title is not the day note.
    ['beside a draft of the same title', { [`temp_${dayTitle}.md`]: '<!-- ephemeral -->\ndraft' }, ''],
  ])('append-daily %s', async (_, files, base) => {
    fixDay();
    const { shell } = await start({ files: { ...files, 'vault_Src.md': 'picked text' } });
    ctrlP();
    await run('Append to Daily Note');
    const entry = `\n\n*   [Logged at ${day.toLocaleTimeString()}]: picked text`;
    expect(shell.files.get(dayFile)!.content).toBe(base + entry);
    expect(shell.callsOf('write_note').at(-1)!.previousFilename).toBe(base === '' ? null : dayFile);
    expect(message()).toBe(`Appended to ${dayTitle}!`);
    expect(textArea().value).toBe('picked text');
  });

  test('append-daily while the day note is open goes into the editor, so a pending edit is kept', async () => {
    fixDay();
    const { shell } = await start({ files: { [dayFile]: 'log' } });
    fireEvent.change(textArea(), { target: { value: 'log plus unsaved' } });
    ctrlP();
    await run('Append to Daily Note');
    const expected = `log plus unsaved\n\n*   [Logged at ${day.toLocaleTimeString()}]: log plus unsaved`;
    expect(textArea().value).toBe(expected);
    expect(shell.files.get(dayFile)!.content).toBe(expected);
    // The pending auto-save was taken over: nothing writes the old editor text later.
    await settle(1000);
    expect(shell.files.get(dayFile)!.content).toBe(expected);
    expect(message()).toBe(`Appended to ${dayTitle}!`);
  });

  test('append-daily writes nothing when the listing is refused', async () => {
    fixDay();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start({ files: { 'vault_Src.md': 'x' } });
    shell.refuse('list_notes', 'Failed to read notes directory: x');
    ctrlP();
    await run('Append to Daily Note');
    expect(shell.callsOf('write_note')).toHaveLength(0);
    expect(message()).toBe('Could not append to daily note.');
    shell.overrides.delete('list_notes');
    shell.refuse('write_note', 'Failed to write note content: No space left on device (os error 28)');
    fireEvent.click(screen.getByText('OK'));
    ctrlP();
    await run('Append to Daily Note');
    expect(fileNames(shell)).toEqual(['vault_Src.md']);
    expect(message()).toBe('Could not append to daily note.');
  });

  test('lock-vault only shows the Secrets tab: an unlocked vault stays unlocked', async () => {
    const { shell } = await start({ vaultPassword: 'correct horse', unlocked: true, secrets: [{ name: 'K', path: 'p', value: 'v' }] });
    ctrlP();
    await run('Lock / Unlock Secret Vault');
    expect(screen.getByText('Kestrine Credentials Registry')).toBeTruthy();
    expect(shell.callsOf('lock_vault')).toHaveLength(0);
    expect(shell.vault.unlocked).toBe(true);
  });

  test.each([
    ['Switch to Light Theme', 'light', 'light'],
    ['Switch to Dark Theme', 'dark', null],
  ])('%s applies and stores the theme', async (name, stored, attribute) => {
    const { shell } = await start({ settings: { 'tolvek-theme': 'system' }, prefersDark: false });
    ctrlP();
    await run(name);
    expect(document.documentElement.getAttribute('data-theme')).toBe(attribute);
    expect(shell.settings.get('tolvek-theme')).toBe(stored);
  });

  test('a command started while another waits for the core lets the palette open again', async () => {
    const { shell } = await start({ files: { 'vault_A.md': 'a' } });
    let answer!: () => void;
    shell.on('copy_text_to_clipboard', () => new Promise<null>((r) => (answer = () => r(null))));
    ctrlP();
    await run('Copy as Raw HTML');
    ctrlP();
    await settle();
    expect(search()).toBeTruthy();
    await act(async () => answer());
    await settle();
    expect(message()).toBe('Markdown compiled to HTML and copied to clipboard.');
    expect(within(document.querySelector('.palette-box')!).getAllByText(/Theme$/)).toHaveLength(3);
  });
});
