import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { supportEmail } from '../lib/pageConfig';
import { settle, start } from '../test/renderApp';

describe('Help', () => {
  test('F1 and the menu open it with its seven sections; Escape leaves it; the support link mails', async () => {
    const { shell } = await start();
    fireEvent.keyDown(document.body, { key: 'F1' });
    const help = screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' });
    expect([...help.querySelectorAll('.help-section-title')].map((t) => t.textContent)).toEqual([
      'Getting started',
      'Notes',
      'Command palette & clipboard',
      'Kestrine secrets',
      'Data location',
      'Global shortcut',
      'Support',
    ]);
    expect(help.textContent).toContain('Notes and vault data are stored locally at %APPDATA%\\tolvek-quarn\\');
    expect(help.textContent).toContain('Toggle them with the "# Lines" button in the toolbar or View → Show Line Numbers.');
    expect(help.querySelector('.help-section-body')!.textContent!.split('\n\n')).toHaveLength(3);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeTruthy();
    fireEvent.click(screen.getByText(supportEmail));
    await settle();
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: `mailto:${supportEmail}` }]);
    fireEvent.click(screen.getByLabelText('Close Help dialog'));
    expect(screen.queryByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeNull();
    shell.emit('menu-help');
    await settle();
    expect(screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' })).toBeTruthy();
  });

  test.each([
    ['held by this app', 'Alt+Space'],
    ['held by another program', 'Alt+Space (unavailable)'],
  ])('the summon shortcut is named as the core labels it: %s', async (_, label) => {
    await start({}, (fake) => fake.on('get_summon_shortcut_label', () => label));
    fireEvent.keyDown(document.body, { key: 'F1' });
    const bodies = [...screen.getByRole('dialog', { name: 'Tolvek Quarn — Help' }).querySelectorAll('.help-section-body')];
    const named = bodies.map((body) => body.textContent!.match(/(?:Press|shortcut is) (Alt\+Space(?: \(unavailable\))?)/)?.[1]);
    expect(named.filter(Boolean)).toEqual([label, label]);
  });

  test('outside Windows there is no Help and messages use the alert box', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const { shell } = await start({ os: 'linux' });
    shell.emit('menu-help');
    fireEvent.keyDown(document.body, { key: 'F1' });
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true });
    fireEvent.click(screen.getByText('Format JSON'));
    await settle();
    expect(alert).toHaveBeenCalledWith('Error: Active note content does not contain valid JSON.');
  });
});

test('the message dialog: titled, a newer message replaces the shown one, OK closes', async () => {
  await start();
  const palette = (name: string) => {
    fireEvent.keyDown(document.body, { key: 'p', ctrlKey: true });
    fireEvent.click(screen.getByText(name));
  };
  palette('Format JSON');
  await settle();
  const dialog = screen.getByRole('alertdialog', { name: 'Tolvek Quarn' });
  expect(dialog.querySelector('.app-message-text')!.textContent).toBe('Error: Active note content does not contain valid JSON.');
  palette('Copy as Raw HTML');
  await settle();
  expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
  expect(screen.getByRole('alertdialog').textContent).toContain('Markdown compiled to HTML and copied to clipboard.');
  fireEvent.click(screen.getByText('OK'));
  expect(screen.queryByRole('alertdialog')).toBeNull();
});
