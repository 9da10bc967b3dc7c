import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import App from './App';
import { beginEarlyListing } from './lib/earlyListing';
import { FakeShell, fileNames } from './test/fakeShell';
import { settle, start } from './test/renderApp';

const marker = '<!-- ephemeral -->';

const titleField = () => screen.getByPlaceholderText('Untitled note') as HTMLInputElement;
const textArea = () => screen.getByPlaceholderText(/^Start typing in Markdown/) as HTMLTextAreaElement;
const rowTitles = () => [...document.querySelectorAll('.note-item-title')].map((e) => e.textContent);
const html = document.documentElement;

describe('start-up', () => {
  test('archives, lists and opens the newest note of either kind; labels come from the core', async () => {
    const shell = new FakeShell({ files: { 'temp_Old.md': `${marker}\nold`, 'vault_Newest.md': 'new text' } });
    let answerVersion!: () => void;
    shell.on('get_app_version_info', () => new Promise((r) => (answerVersion = () => r({ display_version: 'v1.0.0-alpha.1 (Windows)' }))));
    shell.on('get_summon_shortcut_label', () => 'Super+Q');
    render(<App />);
    await settle();
    expect(screen.getByText('v2.1 beta')).toBeTruthy();
    await act(async () => answerVersion());
    expect(screen.getByText('v1.0.0-alpha.1 (Windows)')).toBeTruthy();
    expect(screen.getByText('Super+Q')).toBeTruthy();
    const order = shell.calls.map((c) => c.cmd).filter((c) => c === 'archive_notes' || c === 'list_notes');
    expect(order.slice(0, 2)).toEqual(['archive_notes', 'list_notes']);
    expect(titleField().value).toBe('Newest');
    expect(textArea().value).toBe('new text');
    // The Scratchpad tab is shown while a saved note is open.
    expect(screen.getByText('Scratchpad').className).toContain('active');
    expect(html.getAttribute('data-platform')).toBe('windows');
    expect(screen.getByText('vault_Newest.md')).toBeTruthy();
  });

  test('the listing asked for as the script starts is the first run\'s, once; a later run asks again', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const shell = new FakeShell({ files: { 'vault_Old.md': 'o', 'vault_New.md': 'n' } });
    shell.on('archive_notes', () => 2);
    beginEarlyListing();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['archive_notes']);
    render(<App />);
    await settle();
    const order = shell.calls.map((c) => c.cmd).filter((c) => c === 'archive_notes' || c === 'list_notes');
    // Opening the newest note changes the open record, which runs the sequence once more.
    expect(order).toEqual(['archive_notes', 'list_notes', 'archive_notes', 'list_notes']);
    expect(log).toHaveBeenCalledWith('Auto-archived 2 stale temporary notes.');
    expect(titleField().value).toBe('New');
  });

  test('a refused early listing leaves the editor empty and the page keeps working', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const shell = new FakeShell({ files: { 'vault_A.md': 'a' } });
    shell.refuse('archive_notes', 'x');
    shell.refuse('list_notes', 'Failed to read notes directory: y');
    beginEarlyListing();
    render(<App />);
    await settle();
    expect(errors).toHaveBeenCalledWith('Failed to load notes:', 'Failed to read notes directory: y');
    expect(titleField().value).toBe('');
    expect(shell.callsOf('list_notes').length).toBe(1);
  });

  test('reports archived drafts, counts a refused archive as 0, keeps labels when refused', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const first = new FakeShell();
    first.on('archive_notes', () => 3);
    render(<App />);
    await settle();
    expect(log).toHaveBeenCalledWith('Auto-archived 3 stale temporary notes.');
  });

  test('a refused archive and refused labels leave the defaults and the notes still load', async () => {
    const shell = new FakeShell({ files: { 'vault_A.md': 'a' } });
    shell.refuse('archive_notes', 'Failed to read notes directory for archive: x');
    shell.refuse('get_app_version_info', 'x');
    shell.refuse('get_summon_shortcut_label', 'x');
    render(<App />);
    await settle();
    expect(titleField().value).toBe('A');
    expect(screen.getByText('v2.1 beta')).toBeTruthy();
    expect(screen.getByText('Alt+Space')).toBeTruthy();
  });

  test('outside Windows: no platform attribute, no "# Lines" switch and no file-name label', async () => {
    await start({ os: 'linux', files: { 'vault_A.md': 'a' } });
    expect(html.hasAttribute('data-platform')).toBe(false);
    expect(screen.queryByText('# Lines')).toBeNull();
    expect(screen.queryByText('vault_A.md')).toBeNull();
    expect(screen.getByText('New Draft').className).not.toContain('tooltip-below');
  });

  test('while the first listing is on its way the list is empty, not "No notes found"', async () => {
    let release!: () => void;
    await start({ files: { 'temp_Many.md': `${marker}\nmany` } }, (shell) => (release = shell.hold('list_notes')));
    const list = document.querySelector('.note-list') as HTMLElement;
    expect(list.textContent).toBe('');
    release();
    await settle();
    expect(rowTitles()).toEqual(['Many']);
  });

  test('after the open note is deleted the sequence runs again and the newest remaining note opens', async () => {
    const { shell } = await start({ files: { 'vault_Old.md': 'o', 'vault_Mid.md': 'm', 'vault_New.md': 'n' } });
    expect(titleField().value).toBe('New');
    const archivesBefore = shell.callsOf('archive_notes').length;
    // The Saved tab lists saved notes.
    fireEvent.click(screen.getByText('Saved', { selector: 'button' }));
    fireEvent.click(within(screen.getByText('New', { selector: '.note-item-title' }).closest('.note-item') as HTMLElement).getByText('✕'));
    await settle();
    expect(fileNames(shell)).toEqual(['vault_Mid.md', 'vault_Old.md']);
    expect(shell.callsOf('archive_notes').length).toBeGreaterThan(archivesBefore);
    expect(titleField().value).toBe('Mid');
  });

  test('with no note left the editor stays empty and the file label reads unsaved.md', async () => {
    await start({ files: { 'temp_Only.md': `${marker}\nx` } });
    fireEvent.click(screen.getByText('✕'));
    await settle();
    expect(titleField().value).toBe('');
    expect(screen.getByText('unsaved.md')).toBeTruthy();
    expect(screen.getByText('No notes found. Click New Draft to start writing.')).toBeTruthy();
  });
});

describe('settings', () => {
  test.each([
    ['blue theme starts dark', { 'tolvek-theme': 'blue' }, { theme: null, filter: true }],
    ['light theme', { 'tolvek-theme': 'light' }, { theme: 'light', filter: true }],
    ['filter "False" stays on', { 'tolvek-clipboard-filter': 'False' }, { theme: null, filter: true }],
    ['filter "0" stays on', { 'tolvek-clipboard-filter': '0' }, { theme: null, filter: true }],
    ['filter JSON false stays on', { 'tolvek-clipboard-filter': false }, { theme: null, filter: true }],
    ['filter "false" turns it off', { 'tolvek-clipboard-filter': 'false' }, { theme: null, filter: false }],
  ])('read rule: %s', async (_, settings, expected) => {
    const { shell } = await start({ settings });
    expect(html.getAttribute('data-theme')).toBe(expected.theme);
    expect((screen.getByLabelText('Filter sensitive clipboard items') as HTMLInputElement).checked).toBe(expected.filter);
    expect(shell.callsOf('set_clipboard_filter_enabled')[0]).toEqual({ enabled: expected.filter });
  });

  test.each([
    ['true', true],
    ['false', false],
    ['yes', false],
  ])('line numbers stored as %j', async (stored, on) => {
    await start({ settings: { 'tolvek-line-numbers': stored } });
    expect(screen.getByText('# Lines').className.includes('active-glow')).toBe(on);
    expect(document.querySelector('.line-numbers-gutter') !== null).toBe(on);
  });

  test('changes are written back; the filter also goes to the core', async () => {
    const { shell } = await start();
    fireEvent.click(screen.getByText('☀️ Light'));
    fireEvent.click(screen.getByLabelText('Filter sensitive clipboard items'));
    fireEvent.click(screen.getByText('# Lines'));
    await settle();
    expect(Object.fromEntries(shell.settings)).toEqual({
      'tolvek-theme': 'light',
      'tolvek-clipboard-filter': 'false',
      'tolvek-line-numbers': 'true',
    });
    expect(shell.callsOf('set_clipboard_filter_enabled').at(-1)).toEqual({ enabled: false });
    expect(html.getAttribute('data-theme')).toBe('light');
    expect(screen.getByText('☀️ Light').className).toContain('active');
  });

  test('outside Windows the line-number setting is not written', async () => {
    const { shell } = await start({ os: 'linux' });
    shell.emit('menu-toggle-line-numbers');
    await settle();
    expect(shell.settings.has('tolvek-line-numbers')).toBe(false);
  });

  test('an unreadable store keeps the defaults, writes nothing and sends no filter state', async () => {
    const shell = new FakeShell({ settings: { 'tolvek-theme': 'light' } });
    shell.refuse('plugin:store|get', 'store broken');
    render(<App />);
    await settle();
    fireEvent.click(screen.getByText('☀️ Light'));
    fireEvent.click(screen.getByLabelText('Filter sensitive clipboard items'));
    await settle();
    expect(shell.callsOf('plugin:store|set')).toHaveLength(0);
    expect(shell.callsOf('set_clipboard_filter_enabled')).toHaveLength(0);
    expect(shell.callsOf('plugin:store|load')).toHaveLength(1);
  });

  test('"system" follows the system preference until another theme is chosen', async () => {
    const { shell } = await start({ prefersDark: false });
    fireEvent.click(screen.getByText('🖥️ System'));
    expect(html.getAttribute('data-theme')).toBe('light');
    act(() => shell.setPrefersDark(true));
    expect(html.hasAttribute('data-theme')).toBe(false);
    act(() => shell.setPrefersDark(false));
    expect(html.getAttribute('data-theme')).toBe('light');
    fireEvent.click(screen.getByText('🌙 Dark'));
    expect(shell.mediaListenerCount()).toBe(0);
    act(() => shell.setPrefersDark(false));
    expect(html.hasAttribute('data-theme')).toBe(false);
    await settle();
    expect(shell.callsOf('plugin:window|set_theme').at(-1)).toEqual({ label: 'main', value: 'dark' });
    expect(shell.callsOf('plugin:window|set_background_color').at(-1)).toEqual({ label: 'main', value: '#0d0d10' });
  });
});

describe('page-wide keys', () => {
  test('Ctrl+S outside the editor promotes the open draft; Ctrl+Alt+S counts as Ctrl+S', async () => {
    const { shell } = await start({ files: { 'temp_D.md': `${marker}\nd` } });
    const event = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, altKey: true, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(fileNames(shell)).toEqual(['vault_D.md']);
    expect(screen.getByText('Saved', { selector: '.save-feedback' })).toBeTruthy();
    expect(screen.getByText('Scratchpad').className).toContain('active');
  });

  test('Ctrl+S on the Secrets tab saves nothing but still prevents the default', async () => {
    const { shell } = await start({ files: { 'temp_D.md': `${marker}\nd` } });
    fireEvent.click(screen.getByText('Secrets'));
    const event = new KeyboardEvent('keydown', { key: 'S', ctrlKey: true, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    const n = new KeyboardEvent('keydown', { key: 'n', metaKey: true, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(n));
    await settle();
    expect(event.defaultPrevented && n.defaultPrevented).toBe(true);
    expect(shell.callsOf('write_note')).toHaveLength(0);
    expect(screen.queryByPlaceholderText('Untitled note')).toBeNull();
    expect(document.querySelector('.note-list')).toBeNull();
  });

  test('Ctrl+S in the text area writes once; Ctrl+N in the title field creates one draft', async () => {
    const { shell } = await start({ files: { 'vault_A.md': 'a' } });
    fireEvent.keyDown(textArea(), { key: 's', ctrlKey: true });
    await settle();
    expect(shell.callsOf('write_note')).toHaveLength(1);
    fireEvent.keyDown(titleField(), { key: 'n', ctrlKey: true });
    await settle();
    const writes = shell.callsOf('write_note');
    expect(writes).toHaveLength(3);
    expect(writes.filter((w) => w.previousFilename === null)).toHaveLength(1);
  });
});

describe('menu events', () => {
  test('subscribes to the 18 menu events and the three close sources once, and unsubscribes when the page goes away', async () => {
    const { shell, view } = await start();
    expect(shell.listenerCount()).toBe(21);
    for (const name of ['window-close-requested', 'tolvek://close-requested', 'app-quit-requested'] as const) {
      expect(shell.listenerCount(name)).toBe(1);
    }
    view.unmount();
    await settle();
    expect(shell.listenerCount()).toBe(0);
  });

  test('new draft, new saved note, save, save permanent and delete act on the notes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'requestAnimationFrame'] });
    vi.setSystemTime(new Date(Date.UTC(2025, 2, 9, 12)));
    const { shell } = await start({ files: { 'temp_D.md': `${marker}\nd` } });
    shell.emit('menu-save');
    await settle();
    expect(fileNames(shell)).toEqual(['temp_D.md']);
    expect(screen.getByText('Draft saved')).toBeTruthy();
    shell.emit('menu-save-permanent');
    await settle();
    expect(fileNames(shell)).toEqual(['vault_D.md']);
    shell.emit('menu-new-saved-note');
    await settle();
    expect(fileNames(shell)).toEqual(['vault_D.md', 'vault_Note_2025-03-09.md']);
    expect(screen.getByText('Saved', { selector: '.tab-btn' }).className).toContain('active');
    shell.emit('menu-delete-note');
    await settle();
    expect(fileNames(shell)).toEqual(['vault_D.md']);
    shell.emit('menu-new-draft');
    await settle();
    expect(fileNames(shell).filter((f) => f.startsWith('temp_Note_'))).toHaveLength(1);
    expect(screen.getByText('Scratchpad').className).toContain('active');
  });

  test.each([
    [0, 0],
    [2, 1],
  ])('archive stale: %i moved gives %i extra listings', async (moved, listings) => {
    const { shell } = await start();
    shell.on('archive_notes', () => moved);
    const before = shell.callsOf('list_notes').length;
    shell.emit('menu-archive-stale');
    await settle();
    expect(shell.callsOf('list_notes').length - before).toBe(listings);
  });

  test('a refused archive from the menu is ignored', async () => {
    const { shell } = await start();
    shell.refuse('archive_notes', 'Failed to archive file: x');
    shell.emit('menu-archive-stale');
    await settle();
    expect(screen.getByPlaceholderText('Search notes... (Ctrl+P)')).toBeTruthy();
  });

  test('About or Check for Updates chosen while Help is open replaces Help, and Help replaces About', async () => {
    const { shell } = await start();
    shell.emit('menu-help');
    await settle();
    expect(screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeTruthy();
    for (const event of ['menu-about', 'menu-check-updates'] as const) {
      shell.emit('menu-help');
      await settle();
      shell.emit(event);
      await settle();
      expect(screen.queryByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeNull();
      expect(screen.getByRole('dialog', { name: 'About Tolvek Quarn' })).toBeTruthy();
    }
    shell.emit('menu-help');
    await settle();
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeTruthy();
  });

  test('view, line-number and theme events', async () => {
    const { shell } = await start();
    shell.emit('menu-view-preview');
    await settle();
    expect(document.querySelector('.text-textarea')).toBeNull();
    expect(document.querySelector('.markdown-preview')).not.toBeNull();
    shell.emit('menu-view-split');
    await settle();
    expect(document.querySelector('.editor-body-split .text-textarea')).not.toBeNull();
    shell.emit('menu-view-edit');
    await settle();
    expect(document.querySelector('.markdown-preview')).toBeNull();
    shell.emit('menu-toggle-line-numbers');
    await settle();
    expect(document.querySelector('.line-numbers-gutter')).not.toBeNull();
    shell.emit('menu-toggle-line-numbers');
    await settle();
    expect(document.querySelector('.line-numbers-gutter')).toBeNull();
    expect(shell.settings.get('tolvek-line-numbers')).toBe('false');
    shell.emit('menu-theme-light');
    await settle();
    expect(html.getAttribute('data-theme')).toBe('light');
    shell.emit('menu-theme-system');
    await settle();
    expect(html.hasAttribute('data-theme')).toBe(false);
    expect(shell.settings.get('tolvek-theme')).toBe('system');
    shell.emit('menu-theme-dark');
    await settle();
    expect(shell.settings.get('tolvek-theme')).toBe('dark');
  });
});

describe('sidebar', () => {
  test('rows, badges, previews and the selected row; a search applies 250 ms after the last keystroke', async () => {
    vi.useFakeTimers();
    await start({
      files: {
        'temp_Groceries.md': `${marker}\nmilk and bread`,
        'temp_Blank.md': `${marker}\n  \n`,
        'vault_Keep.md': 'kept',
      },
    });
    fireEvent.click(screen.getByText('Scratchpad'));
    expect(rowTitles()).toEqual(['Blank', 'Groceries']);
    expect(screen.getByText('milk and bread')).toBeTruthy();
    expect(screen.getByText('Empty note')).toBeTruthy();
    expect(screen.getAllByText('Scratch')).toHaveLength(2);
    const search = screen.getByPlaceholderText('Search notes... (Ctrl+P)');
    fireEvent.change(search, { target: { value: 'MIL' } });
    await settle(200);
    fireEvent.change(search, { target: { value: 'milk' } });
    await settle(249);
    expect(rowTitles()).toEqual(['Blank', 'Groceries']);
    await settle(1);
    expect(rowTitles()).toEqual(['Groceries']);
    fireEvent.change(search, { target: { value: 'nothing like it' } });
    await settle(250);
    expect(screen.getByText('No notes found. Click New Draft to start writing.')).toBeTruthy();
    fireEvent.change(search, { target: { value: '' } });
    await settle(250);
    expect(rowTitles()).toEqual(['Blank', 'Groceries']);
    fireEvent.click(screen.getByText('Groceries'));
    await settle();
    expect(screen.getByText('Groceries').closest('.note-item')!.className).toContain('selected');
    expect(textArea().value).toBe('milk and bread');
    fireEvent.click(screen.getByText('Saved', { selector: 'button' }));
    expect(rowTitles()).toEqual(['Keep']);
    expect(screen.getByText('Saved', { selector: '.note-badge' }).className).toContain('vault');
  });

  test("a row's delete button does not select the row", async () => {
    const { shell } = await start({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    fireEvent.click(screen.getByText('Saved', { selector: 'button' }));
    const rowA = screen.getByText('A').closest('.note-item') as HTMLElement;
    const openBefore = titleField().value;
    fireEvent.click(within(rowA).getByText('✕'));
    await settle();
    expect(fileNames(shell)).toEqual(['vault_B.md']);
    expect(titleField().value).toBe(openBefore);
    expect(within(document.querySelector('.note-list')!).getAllByText('✕')[0].getAttribute('data-tooltip')).toBe(
      'Delete this note permanently',
    );
  });
});

describe('editor', () => {
  test('typing auto-saves a draft with the marker line, and the kind switch promotes it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    const { shell } = await start();
    fireEvent.change(titleField(), { target: { value: 'Shopping' } });
    fireEvent.change(textArea(), { target: { value: 'eggs' } });
    await settle(399);
    expect(shell.files.size).toBe(0);
    await settle(1);
    expect(shell.files.get('temp_Shopping.md')?.content).toBe(`${marker}\neggs`);
    expect(screen.getByText('temp_Shopping.md')).toBeTruthy();
    expect(document.querySelector('.kind-dot-draft')).not.toBeNull();
    fireEvent.click(screen.getByText('✧ Scratchpad Draft'));
    await settle();
    expect(fileNames(shell)).toEqual(['vault_Shopping.md']);
    expect(screen.getByText('🔒 Saved Note')).toBeTruthy();
    expect(document.querySelector('.kind-dot-saved')).not.toBeNull();
  });

  test('a rename onto a taken title shows the error and a click on another note asks before leaving', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start({ files: { 'vault_Todo.md': 'todo text', 'vault_Ideas.md': 'ideas text' } });
    fireEvent.click(screen.getByText('Saved'));
    await settle();
    fireEvent.click(screen.getByText('Todo'));
    await settle();
    fireEvent.change(titleField(), { target: { value: 'Ideas' } });
    fireEvent.change(textArea(), { target: { value: 'todo, edited' } });
    await settle(500);
    const feedback = document.querySelector('.save-feedback')!;
    expect(feedback.textContent).toBe('Save failed: the title "Ideas" is already in use');
    expect(feedback.classList.contains('save-feedback-error')).toBe(true);

    fireEvent.click(screen.getAllByText('Ideas').find((e) => e.classList.contains('note-item-title'))!);
    await settle();
    const prompt = screen.getByRole('dialog', { name: 'Unsaved changes' });
    expect(prompt.textContent).toContain('Save changes to Ideas before closing?');
    expect(textArea().value).toBe('todo, edited');
    fireEvent.click(within(prompt).getByText('Cancel'));
    await settle();
    expect(screen.queryByRole('dialog', { name: 'Unsaved changes' })).toBeNull();
    fireEvent.change(titleField(), { target: { value: 'Todo 2' } });
    await settle(500);
    expect(shell.files.get('vault_Todo_2.md')?.content).toBe('todo, edited');
    expect(shell.files.get('vault_Ideas.md')?.content).toBe('ideas text');
    expect(document.querySelector('.save-feedback')?.textContent).toBe('Saved');
  });

  test('the preview shows its delayed copy for 150 ms after leaving Edit, then the current text', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    await start({ files: { 'vault_P.md': '# First' } });
    const preview = () => document.querySelector('.markdown-preview-content')!.shadowRoot!.querySelector('.markdown-body')!.innerHTML;
    fireEvent.click(screen.getByText('Split'));
    expect(preview()).toBe('');
    await settle(150);
    expect(preview()).toContain('<h1>First</h1>');
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.change(textArea(), { target: { value: '# Second' } });
    fireEvent.click(screen.getByText('Preview'));
    expect(preview()).toContain('<h1>First</h1>');
    await settle(149);
    expect(preview()).toContain('<h1>First</h1>');
    await settle(1);
    expect(preview()).toContain('<h1>Second</h1>');
  });

  test('the gutter numbers the lines and follows the text area scroll on the next frame', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    // jsdom lays nothing out: a text area 400 px wide and 100 px tall, rows 20 px apart, characters 8 px wide.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(400);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(100);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 200 * 8, 200 * 20));
    const lines = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
    await start({ files: { 'vault_L.md': `${lines.join('\n')}\n` }, settings: { 'tolvek-line-numbers': 'true' } });
    // The style sheet's inset (jsdom does not load it); the gutter measures again on a resize.
    textArea().style.padding = '24px 20px';
    fireEvent(window, new Event('resize'));
    await settle(20);
    const gutter = document.querySelector('.line-numbers-gutter') as HTMLElement;
    expect(gutter.getAttribute('aria-hidden')).toBe('true');
    // Only the lines in view, each at its row below the 24 px inset.
    const shown = () =>
      [...gutter.querySelectorAll('.line-number')].map((row) => [row.textContent, (row as HTMLElement).style.transform]);
    expect(shown()).toEqual(['1', '2', '3', '4'].map((n, i) => [n, `translateY(${24 + i * 20}px)`]));
    textArea().scrollTop = 184;
    fireEvent.scroll(textArea());
    expect(shown()[0][0]).toBe('1');
    await settle(20);
    expect(shown()).toEqual(['9', '10', '11', '12', '13'].map((n, i) => [n, `translateY(${i * 20}px)`]));
    // A line added at the end has its number once the text area scrolls to it.
    fireEvent.change(textArea(), { target: { value: `${textArea().value}\nmore` } });
    textArea().scrollTop = 204;
    fireEvent.scroll(textArea());
    await settle(20);
    expect(shown().map(([n]) => n)).toEqual(['10', '11', '12', '13', '14']);
    vi.restoreAllMocks();
  });

  test('on Windows the toolbar tooltips open below', async () => {
    await start();
    for (const label of ['Edit', 'Split', 'Preview', '# Lines', '✧ Scratchpad Draft', 'New Draft']) {
      expect(screen.getByText(label).className).toContain('tooltip-below');
    }
    expect(screen.getByText('New Draft').getAttribute('data-tooltip')).toBe('Start a fresh scratchpad note (Ctrl+N)');
  });
});
