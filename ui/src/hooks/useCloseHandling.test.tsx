import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { settle, start } from '../test/renderApp';

const textArea = () => screen.getByPlaceholderText(/^Start typing in Markdown/) as HTMLTextAreaElement;
const titleField = () => screen.getByPlaceholderText('Untitled note') as HTMLInputElement;
const prompt = () => screen.queryByRole('dialog', { name: 'Unsaved changes' });

function fakeTimers() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
}

const sources = [
  // The menu's Close items; the title bar's close button; tray Exit, File → Exit and the run loop's exit.
  ['window-close-requested', 2],
  ['tolvek://close-requested', 2],
  ['app-quit-requested', 1],
] as const;

describe.each(sources)('%s', (source, writes) => {
  test('with no pending edit: saves the open note and quits', async () => {
    fakeTimers();
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    shell.emit(source);
    await settle();
    expect(prompt()).toBeNull();
    // A close request saves, then closeApp saves once more; a quit request only through closeApp.
    expect(shell.callsOf('write_note')).toHaveLength(writes);
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
    expect(shell.callsOf('show_main_window')).toHaveLength(0);
  });

  test.each([
    ['Save', 'edited', 1],
    ['Discard', 'text', 1],
    ['Cancel', 'edited', 0],
  ] as const)('with an edit under 400 ms old a close asks; %s', async (answer, stored, quits) => {
    // A quit never asks: see "quitting".
    if (source === 'app-quit-requested') return;
    fakeTimers();
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    fireEvent.change(textArea(), { target: { value: 'edited' } });
    shell.emit(source);
    await settle();
    expect(prompt()!.textContent).toContain('Save changes to N before closing?');
    // The prompt is brought into view with its window.
    expect(shell.callsOf('show_main_window')).toHaveLength(1);
    expect(shell.callsOf('write_note')).toHaveLength(0);
    expect(shell.callsOf('confirm_quit')).toHaveLength(0);
    fireEvent.click(screen.getByText(answer));
    await settle();
    expect(prompt()).toBeNull();
    expect(shell.callsOf('confirm_quit')).toHaveLength(quits);
    // Whatever the timer would still do has run by now.
    await settle(1000);
    expect(shell.files.get('vault_N.md')!.content).toBe(stored);
  });
});

describe('the prompt', () => {
  test('a click on the backdrop is Cancel; a second request asks again only while an edit is pending', async () => {
    fakeTimers();
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    fireEvent.change(textArea(), { target: { value: 'edited' } });
    shell.emit('window-close-requested');
    await settle();
    fireEvent.click(prompt()!.closest('.overlay-backdrop')!);
    expect(prompt()).toBeNull();
    fireEvent.change(textArea(), { target: { value: 'edited again' } });
    shell.emit('window-close-requested');
    await settle();
    expect(prompt()).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    await settle(500);
    shell.emit('window-close-requested');
    await settle();
    expect(prompt()).toBeNull();
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('the auto-save still runs while the prompt waits; Discard then quits on what was written', async () => {
    fakeTimers();
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    fireEvent.change(textArea(), { target: { value: 'edited' } });
    shell.emit('tolvek://close-requested');
    await settle(500);
    expect(shell.files.get('vault_N.md')!.content).toBe('edited');
    expect(prompt()).toBeTruthy();
    const writes = shell.callsOf('write_note').length;
    fireEvent.click(screen.getByText('Discard'));
    await settle();
    expect(shell.callsOf('write_note')).toHaveLength(writes);
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test.each([
    ['', 'Untitled'],
    ['   ', '   '],
  ])('a title of %j shows as %j', async (title, shown) => {
    fakeTimers();
    const { shell } = await start();
    fireEvent.change(titleField(), { target: { value: title } });
    fireEvent.change(textArea(), { target: { value: 'x' } });
    shell.emit('window-close-requested');
    await settle();
    expect(prompt()!.querySelector('strong')!.textContent).toBe(shown);
  });
});

describe('quitting', () => {
  test.each([
    ['an edit under 400 ms old', false],
    // The session may ask while the user has not answered a close yet.
    ['the close prompt open', true],
  ])('with %s a quit request writes the edit and quits without asking', async (_, closeFirst) => {
    fakeTimers();
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    fireEvent.change(textArea(), { target: { value: 'edited' } });
    if (closeFirst) {
      shell.emit('window-close-requested');
      await settle();
      expect(prompt()).toBeTruthy();
    }
    shell.emit('app-quit-requested');
    await settle();
    expect(prompt()).toBeNull();
    expect(shell.files.get('vault_N.md')!.content).toBe('edited');
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test.each([
    // Renamed onto a taken title with new text: the text goes under the first free title after the typed one.
    ['new text', 'more', { 'vault_Ideas.md': 'ideas', 'vault_Ideas_2.md': 'more' }],
    // Only renamed: the note's own file already holds the text.
    ['no new text', null, { 'vault_Ideas.md': 'ideas', 'vault_Todo.md': 'todo' }],
  ])('an edit refused for its title, with %s, is kept on disk and the quit goes on', async (_, typed, files) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeTimers();
    const { shell } = await start({ files: { 'vault_Ideas.md': 'ideas', 'vault_Todo.md': 'todo' } });
    fireEvent.click(screen.getByText('Saved'));
    fireEvent.click(screen.getByText('Todo'));
    await settle();
    fireEvent.change(titleField(), { target: { value: 'Ideas' } });
    if (typed !== null) fireEvent.change(textArea(), { target: { value: typed } });
    await settle(500);
    expect(screen.getByText('Save failed: the title "Ideas" is already in use')).toBeTruthy();
    shell.emit('app-quit-requested');
    await settle();
    expect(prompt()).toBeNull();
    expect(Object.fromEntries([...shell.files].map(([name, file]) => [name, file.content]))).toEqual(files);
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('a close with an edit no file can take still stays, with its failure shown', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start({ files: { 'vault_N.md': 'text' } }, (fake) =>
      fake.on('write_note', () => Promise.reject('No space left on device (os error 28)')),
    );
    fireEvent.change(textArea(), { target: { value: 'edited' } });
    await settle(500);
    shell.emit('window-close-requested');
    await settle();
    expect(shell.callsOf('confirm_quit')).toHaveLength(0);
    // A quit goes on all the same.
    shell.emit('app-quit-requested');
    await settle();
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('a quit request during a quit does nothing; a refused quit lets the next one try again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let refuse!: () => void;
    const { shell } = await start({ files: { 'vault_N.md': 'text' } }, (fake) =>
      fake.on('confirm_quit', () => new Promise((_, reject) => (refuse = () => reject('quit refused')))),
    );
    shell.emit('app-quit-requested');
    await settle();
    shell.emit('app-quit-requested');
    await settle();
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
    expect(shell.callsOf('write_note')).toHaveLength(1);
    refuse();
    await settle();
    expect(error).toHaveBeenCalledWith('Quit failed:', 'quit refused');
    shell.overrides.delete('confirm_quit');
    shell.emit('app-quit-requested');
    await settle();
    expect(shell.callsOf('confirm_quit')).toHaveLength(2);
  });

  test('with the Secrets tab shown nothing is saved and the app quits', async () => {
    const { shell } = await start({ files: { 'vault_N.md': 'text' } });
    fireEvent.click(screen.getByText('Secrets'));
    shell.emit('tolvek://close-requested');
    await settle();
    expect(shell.callsOf('write_note')).toHaveLength(0);
    expect(shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('outside Windows the title bar close is not hooked and closing destroys the window', async () => {
    const { shell } = await start({ os: 'linux' });
    expect(shell.listenerCount('tolvek://close-requested')).toBe(0);
    shell.emit('window-close-requested');
    await settle();
    expect(shell.callsOf('plugin:window|destroy')).toHaveLength(1);
    expect(shell.callsOf('confirm_quit')).toHaveLength(0);
  });
});
