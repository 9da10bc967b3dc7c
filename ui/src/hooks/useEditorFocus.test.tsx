// Where the keyboard is after the page opens something: the editor after a note is opened or made, and the
// first field of a form.
import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { settle, start } from '../test/renderApp';
import { recordInsertedText } from '../test/engineEditing';

const marker = '<!-- ephemeral -->';
const textArea = () => document.querySelector('.text-textarea') as HTMLTextAreaElement;
const titleField = () => document.querySelector('.editor-title-input') as HTMLInputElement;
const focused = () => document.activeElement;

describe('the caret goes to the editor', () => {
  test('at the first start, with or without notes', async () => {
    await start({ files: { 'temp_A.md': `${marker}\na` } });
    expect(focused()).toBe(textArea());
  });

  test.each([
    ['New Draft', async () => fireEvent.click(screen.getByText('New Draft')), 'text'],
    ['Ctrl+N', async () => fireEvent.keyDown(document.body, { key: 'n', ctrlKey: true }), 'text'],
    ['a row of the list', async () => fireEvent.click(screen.getByText('B', { selector: '.note-item-title' })), 'text'],
  ] as const)('%s', async (_, act, field) => {
    await start({ files: { 'temp_A.md': `${marker}\na`, 'temp_B.md': `${marker}\nb` } });
    (screen.getByText('New Draft') as HTMLButtonElement).focus();
    await act();
    await settle();
    expect(focused()).toBe(field === 'text' ? textArea() : titleField());
  });

  test('New Draft does not keep the focus on itself, where Space would press it again', async () => {
    await start();
    const button = screen.getByText('New Draft');
    button.focus();
    fireEvent.click(button);
    expect(focused()).not.toBe(button);
    await settle();
    expect(focused()).toBe(textArea());
  });

  test('a new saved note selects its generated title, to be typed over', async () => {
    const { shell } = await start();
    shell.emit('menu-new-saved-note');
    await settle();
    expect(focused()).toBe(titleField());
    expect([titleField().selectionStart, titleField().selectionEnd]).toEqual([0, titleField().value.length]);
    expect(titleField().value).not.toBe('');
  });

  test('behind the unsaved-changes prompt the prompt keeps the focus; its answer puts the caret in the new note', async () => {
    const { shell } = await start({ files: { 'temp_A.md': `${marker}\na` } });
    shell.on('write_note', () => {
      throw 'disk full';
    });
    fireEvent.change(textArea(), { target: { value: 'a changed' } });
    fireEvent.click(screen.getByText('New Draft'));
    await settle();
    const prompt = screen.getByRole('dialog', { name: 'Unsaved changes' });
    expect(prompt.contains(focused())).toBe(true);
    fireEvent.click(screen.getByText('Discard'));
    await settle();
    expect(focused()).toBe(textArea());
  });
});

// Keys typed while a new note is on its way are kept for it; a key that reaches the field before the kept ones are
// written must not land in front of them (seen as "ehllo" under load). Runs `after` once the new draft has the
// focus and the kept key is not yet written, with the texts the engine's editing was asked to insert.
async function typeAheadOfNewDraft(after: (inserted: string[]) => Promise<void>) {
  const { inserted, restore } = recordInsertedText();
  vi.useFakeTimers();
  try {
    const { shell } = await start();
    const release = shell.hold('write_note');
    fireEvent.click(screen.getByText('New Draft'));
    // fireEvent answers false for an event whose default was prevented: the key was kept, not typed.
    expect(fireEvent.keyDown(document.body, { key: 'h' })).toBe(false);
    await act(async () => {
      release();
      for (let i = 0; i < 50; i++) await Promise.resolve();
    });
    expect(focused()).toBe(textArea());
    expect(inserted).toEqual([]);
    await after(inserted);
  } finally {
    vi.useRealTimers();
    restore();
  }
}

describe('keys typed while the new draft is on its way', () => {
  test('a character that reaches the field first joins the kept ones', () =>
    typeAheadOfNewDraft(async (inserted) => {
      expect(fireEvent.keyDown(textArea(), { key: 'e' })).toBe(false);
      await settle();
      expect(inserted).toEqual(['he']);
      expect(fireEvent.keyDown(textArea(), { key: 'l' })).toBe(true);
    }));

  test('any other key acts after them', () =>
    typeAheadOfNewDraft(async (inserted) => {
      expect(fireEvent.keyDown(textArea(), { key: 'Enter' })).toBe(true);
      expect(inserted).toEqual(['h']);
      await settle();
      expect(inserted).toEqual(['h']);
    }));
});

test('the add-secret form opens in its first field', async () => {
  await start({ vaultPassword: 'correct horse', unlocked: true });
  fireEvent.click(screen.getByText('Secrets'));
  await settle();
  fireEvent.click(screen.getByText('+ Add Secret Key'));
  expect(focused()).toBe(screen.getByPlaceholderText('Key Name (e.g. OPENAI_KEY)'));
});
