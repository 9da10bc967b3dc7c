// A dialog keeps the keyboard while it is open.
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { coreText } from '../test/fakeShell';
import { settle, start } from '../test/renderApp';

const textArea = () => document.querySelector('.text-textarea') as HTMLTextAreaElement;
const focused = () => document.activeElement;

function tab(shift = false) {
  fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: shift });
}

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
