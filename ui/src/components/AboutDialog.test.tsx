import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { makerWebsite } from '../lib/pageConfig';
import { settle, start } from '../test/renderApp';

const about = () => screen.queryByRole('dialog', { name: 'About Tolvek Quarn' });
const actionButton = () => about()!.querySelector('.action-btn') as HTMLButtonElement;
const aboutStatus = () => about()!.querySelector('.about-status')?.textContent ?? null;

describe('About', () => {
  test.each([
    ['alpha', { version: '1.0.0-alpha.1', channel: 'alpha', display_version: 'v1.0.0-alpha.1 (Windows)' }, 'v1.0.0-alpha.1 (Windows)', 'Linux and Windows builds are alpha — updates ship after platform QA.'],
    ['beta', { version: '1.0.0-alpha.1', channel: 'beta', display_version: 'v1.0.0-alpha.1 (Windows)' }, 'v1.0.0-alpha.1 (Windows)', 'macOS beta channel — check for updates anytime.'],
    ['refused', null, 'v2.1 beta', 'macOS beta channel — check for updates anytime.'],
  ])('version and channel note: %s', async (_, info, line, note) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = await start({}, (fake) => fake.on('get_app_version_info', () => {
      if (!info) throw 'no version';
      return info;
    }));
    shell.emit('menu-about');
    await settle();
    expect(about()!.querySelector('.about-version')!.textContent).toBe(line);
    expect(about()!.querySelector('.about-exact-version')?.textContent ?? null).toBe(info ? '1.0.0-alpha.1' : null);
    expect(screen.getByText(note)).toBeTruthy();
    expect(actionButton().textContent).toBe('Check for Updates');
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(0);
  });

  test.each([
    ['no update', () => null, "You're on the latest version.", 'Check for Updates'],
    ['an update', () => ({ rid: 4, currentVersion: '1.0.0-alpha.1', version: '1.2.0', date: null, body: null, rawJson: {} }), 'Version 1.2.0 is available.', 'Install Update'],
    ['a refusal text', () => { throw 'error sending request: connection refused'; }, 'Could not check for updates.', 'Check for Updates'],
    ['an error object', () => { throw new Error('certificate verify failed'); }, 'certificate verify failed', 'Check for Updates'],
  ])('a check with %s', async (_, answer, status, label) => {
    const { shell } = await start({}, (fake) => fake.on('plugin:updater|check', answer));
    shell.emit('menu-check-updates');
    await settle();
    expect(aboutStatus()).toBe(status);
    expect(actionButton().textContent).toBe(label);
    expect(shell.callsOf('plugin:updater|check')).toEqual([{}]);
  });

  test('the button is disabled and says what runs; a failed install can be tried again; success restarts', async () => {
    let answerCheck!: (v: unknown) => void;
    const update = { rid: 9, currentVersion: '1.0.0-alpha.1', version: '2.0.0', date: null, body: null, rawJson: {} };
    const { shell } = await start({}, (fake) => fake.on('plugin:updater|check', () => new Promise((r) => (answerCheck = r))));
    shell.emit('menu-about');
    await settle();
    fireEvent.click(actionButton());
    await settle();
    expect(actionButton().textContent).toBe('Checking…');
    expect(actionButton().disabled).toBe(true);
    await act(async () => answerCheck(update));
    expect(actionButton().textContent).toBe('Install Update');

    let failInstall!: () => void;
    shell.on('plugin:updater|download_and_install', () => new Promise((_, reject) => (failInstall = () => reject('signature verification failed'))));
    fireEvent.click(actionButton());
    await settle();
    expect(actionButton().textContent).toBe('Installing…');
    expect(actionButton().disabled).toBe(true);
    const callbacks = shell.callbackCount();
    await act(async () => failInstall());
    await settle();
    expect(aboutStatus()).toBe('Update installation failed.');
    expect(actionButton().textContent).toBe('Install Update');
    expect(shell.callbackCount()).toBe(callbacks - 1);

    shell.overrides.delete('plugin:updater|download_and_install');
    fireEvent.click(actionButton());
    await settle();
    const install = shell.callsOf('plugin:updater|download_and_install').at(-1)!;
    expect(install.rid).toBe(9);
    expect(typeof install.onEvent).toBe('number');
    expect(shell.restarts).toBe(1);
    expect(actionButton().textContent).toBe('Installing…');
  });

  test('a refused restart is an installation failure', async () => {
    const update = { rid: 1, currentVersion: '1', version: '2', date: null, body: null, rawJson: {} };
    const { shell } = await start({}, (fake) => {
      fake.availableUpdate = update;
      fake.refuse('plugin:process|restart', 'restart not allowed');
    });
    shell.emit('menu-check-updates');
    await settle();
    fireEvent.click(actionButton());
    await settle();
    expect(aboutStatus()).toBe('Update installation failed.');
    expect(actionButton().textContent).toBe('Install Update');
  });

  test('check-updates on an open About checks; again while the flag stands does not; closing keeps the status', async () => {
    const { shell } = await start();
    const checks = () => shell.callsOf('plugin:updater|check').length;
    shell.emit('menu-about');
    await settle();
    expect(checks()).toBe(0);
    shell.emit('menu-check-updates');
    await settle();
    expect(checks()).toBe(1);
    shell.emit('menu-check-updates');
    await settle();
    expect(checks()).toBe(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(about()).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Close About dialog'));
    expect(about()).toBeNull();
    shell.emit('menu-about');
    await settle();
    expect(aboutStatus()).toBe("You're on the latest version.");
    expect(checks()).toBe(1);
    fireEvent.click(document.querySelector('.overlay-backdrop')!);
    expect(about()).toBeNull();
  });

  test('the credit link opens the maker\'s site', async () => {
    const { shell } = await start();
    shell.emit('menu-about');
    await settle();
    expect(screen.getByText(/Built with ❤️ by/)).toBeTruthy();
    fireEvent.click(screen.getByText('Tolvek Studio 🦙'));
    await settle();
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: makerWebsite }]);
  });
});
