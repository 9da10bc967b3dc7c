// Where the keyboard is after the page opens something: the editor after a note is opened or made, the first
// field of a form, and inside a dialog until it closes.
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { coreText } from '../test/fakeShell';
import { settle, start } from '../test/renderApp';

const marker = '<!-- ephemeral -->';
const textArea = () => document.querySelector('.text-textarea') as HTMLTextAreaElement;
const titleField = () => document.querySelector('.editor-title-input') as HTMLInputElement;
const focused = () => document.activeElement;

function tab(shift = false) {
  fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: shift });
}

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

test('the add-secret form opens in its first field', async () => {
  await start({ vaultPassword: 'correct horse', unlocked: true });
  fireEvent.click(screen.getByText('Secrets'));
  await settle();
  fireEvent.click(screen.getByText('+ Add Secret Key'));
  expect(focused()).toBe(screen.getByPlaceholderText('Key Name (e.g. OPENAI_KEY)'));
});

describe('a dialog keeps the keyboard while it is open', () => {
  test('"Invalid password": the message takes the focus from the password field, Tab stays on OK, OK gives it back', async () => {
    await start({ vaultPassword: 'correct horse' });
    fireEvent.click(screen.getByText('Secrets'));
    await settle();
    const password = screen.getByPlaceholderText('Enter Master Password') as HTMLInputElement;
    password.focus();
    fireEvent.change(password, { target: { value: 'wrong horse' } });
    fireEvent.keyDown(password, { key: 'Enter' });
    await settle();
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain(coreText.invalidPassword);
    const ok = screen.getByText('OK');
    expect(focused()).toBe(ok);
    tab();
    expect(focused()).toBe(ok);
    tab(true);
    expect(focused()).toBe(ok);
    fireEvent.click(ok);
    expect(focused()).toBe(password);
  });

  test.each([
    ['About', 'menu-about', 'About Tolvek Quarn', ['Close About dialog', 'Tolvek Studio 🦙']],
    ['Help', 'menu-help', 'Tolvek Quarn — Help', ['Close Help dialog', 'support']],
  ] as const)('%s: focus on its ✕, Tab and Shift+Tab wrap round inside, closing gives the focus back', async (_, event, name, order) => {
    const { shell } = await start();
    textArea().focus();
    shell.emit(event);
    await settle();
    const dialog = screen.getByRole('dialog', { name });
    const label = (element: Element | null) =>
      element?.getAttribute('aria-label') ?? (element?.textContent?.includes('@') ? 'support' : element?.textContent);
    const first = order[0];
    const last = order[order.length - 1];
    expect(label(focused())).toBe(first);
    tab(true);
    expect(label(focused())).toBe(last);
    tab();
    expect(label(focused())).toBe(first);
    expect(dialog.contains(focused())).toBe(true);
    fireEvent.click(screen.getByLabelText(order[0]));
    expect(focused()).toBe(textArea());
  });

  test('the palette takes the focus in its search field and gives it back on Escape', async () => {
    await start();
    textArea().focus();
    fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true });
    await settle();
    expect(focused()).toBe(document.querySelector('.palette-search'));
    tab();
    expect(focused()).toBe(document.querySelector('.palette-search'));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(focused()).toBe(textArea());
  });
});
