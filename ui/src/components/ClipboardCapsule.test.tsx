import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { settle, start } from '../test/renderApp';

const textArea = () => screen.getByPlaceholderText(/^Start typing in Markdown/) as HTMLTextAreaElement;
const items = () => [...document.querySelectorAll('.clipboard-item')] as HTMLElement[];
const capsuleShown = () => screen.queryByText('📋 Clipboard History Capsule') !== null;
const ctrlShiftV = () => fireEvent.keyDown(document.body, { key: 'V', ctrlKey: true, shiftKey: true });

describe('the clipboard capsule', () => {
  test('lists the history newest first, without timestamps, and says so when it is empty', async () => {
    const { shell } = await start({ clipboardHistory: ['newest\n  indented', 'older'] });
    ctrlShiftV();
    await settle();
    expect(items().map((i) => i.textContent)).toEqual(['newest\n  indented', 'older']);
    expect(items()[0].className).toContain('selected');
    expect(screen.getByText('Esc to close').className).toBe('palette-shortcut');
    shell.clipboardHistory = [];
    ctrlShiftV();
    ctrlShiftV();
    await settle();
    expect(screen.getByText('Clipboard history is empty. Copy text anywhere in your desktop!')).toBeTruthy();
  });

  test('fetches on every opening and toggling, closing included, and never between', async () => {
    const { shell } = await start({ clipboardHistory: ['a'] });
    const fetches = () => shell.callsOf('get_clipboard_history').length;
    ctrlShiftV();
    await settle();
    expect(fetches()).toBe(1);
    shell.clipboardHistory.unshift({ text: 'b', timestamp: 1 });
    await settle();
    expect(items()).toHaveLength(1);
    ctrlShiftV();
    await settle();
    expect(capsuleShown()).toBe(false);
    expect(fetches()).toBe(2);
    shell.emit('menu-clipboard-history');
    await settle();
    expect(fetches()).toBe(3);
    expect(items().map((i) => i.textContent)).toEqual(['b', 'a']);
  });

  test('a refused fetch keeps the list it had', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start({ clipboardHistory: ['kept'] });
    ctrlShiftV();
    await settle();
    shell.refuse('get_clipboard_history', 'broken');
    fireEvent.keyDown(document.body, { key: 'Escape' });
    shell.emit('menu-clipboard-history');
    await settle();
    expect(items().map((i) => i.textContent)).toEqual(['kept']);
    expect(error).toHaveBeenCalled();
  });

  test.each([
    ['replaces the selection', 'hello world', [6, 11], 'hello there', 11],
    ['inserts at the caret', 'hello world', [5, 5], 'hellothere world', 10],
    ['inserts at the start', 'abc', [0, 0], 'thereabc', 5],
  ] as const)('pasting in the text area %s and writes the note', async (_, text, [from, to], expected, caret) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] });
    const { shell } = await start({ files: { 'vault_N.md': text }, clipboardHistory: ['there'] });
    textArea().setSelectionRange(from, to);
    ctrlShiftV();
    await settle();
    fireEvent.click(items()[0]);
    await settle(20);
    expect(textArea().value).toBe(expected);
    expect(shell.files.get('vault_N.md')!.content).toBe(expected);
    expect(capsuleShown()).toBe(false);
    expect([textArea().selectionStart, textArea().selectionEnd]).toEqual([caret, caret]);
    // Only the note is written: the system clipboard is never touched.
    expect(shell.systemClipboard).toBeNull();
    expect(shell.callsOf('copy_text_to_clipboard')).toHaveLength(0);
  });

  test('in Preview the entry is appended after a line feed and written', async () => {
    const { shell } = await start({ files: { 'vault_N.md': 'top' }, clipboardHistory: ['tail'] });
    shell.emit('menu-view-preview');
    await settle();
    ctrlShiftV();
    await settle();
    fireEvent.click(items()[0]);
    await settle();
    expect(shell.files.get('vault_N.md')!.content).toBe('top\ntail');
    expect(shell.systemClipboard).toBeNull();
  });

  test('on the Secrets tab a paste goes into the editor text but writes nothing', async () => {
    const { shell } = await start({ files: { 'vault_N.md': 'body' }, clipboardHistory: ['x'] });
    fireEvent.click(screen.getByText('Secrets'));
    ctrlShiftV();
    await settle();
    fireEvent.click(items()[0]);
    await settle();
    expect(shell.callsOf('write_note')).toHaveLength(0);
    fireEvent.click(screen.getByText('Saved'));
    await settle();
    expect(textArea().value).toBe('body\nx');
    expect(shell.files.get('vault_N.md')!.content).toBe('body');
  });

  test.each([
    ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
    ['a click on the backdrop', () => fireEvent.click(document.querySelector('.overlay-backdrop')!)],
    ['Ctrl+P', () => fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true })],
  ])('closes on %s', async (_, act) => {
    await start({ clipboardHistory: ['a'] });
    ctrlShiftV();
    await settle();
    fireEvent.click(document.querySelector('.modal-box')!);
    expect(capsuleShown()).toBe(true);
    act();
    await settle();
    expect(capsuleShown()).toBe(false);
  });
});
