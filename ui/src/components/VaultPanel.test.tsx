import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { fullListRows } from '../hooks/useWindowedRows';
import { errorText } from '../lib/errors';
import { coreText, type FakeShellOptions } from '../test/fakeShell';
import { settle, start } from '../test/renderApp';
import { secretMask } from './VaultPanel';

const password = () => screen.getByPlaceholderText('Enter Master Password') as HTMLInputElement;
const message = () => screen.queryByRole('alertdialog')?.querySelector('.app-message-text')?.textContent ?? null;
const dismiss = () => fireEvent.click(screen.getByText('OK'));
const valueCells = () => [...document.querySelectorAll('td.key-mask')].map((c) => c.textContent);
const row = (name: string) => screen.getByText(name, { selector: '.vault-secret-name' }).closest('tr') as HTMLElement;

const secrets = [
  { name: 'OPENAI_KEY', path: 'proj-a', value: 'sk-one' },
  { name: 'GH_TOKEN', path: '', value: 'ghp-two' },
  { name: 'THIRD', path: 'c', value: 'three' },
];

async function secretsTab(options: FakeShellOptions = {}) {
  const started = await start(options);
  fireEvent.click(screen.getByText('Secrets'));
  await settle();
  return started;
}

async function typePassword(text: string, submit: 'Enter' | 'button') {
  fireEvent.change(password(), { target: { value: text } });
  if (submit === 'Enter') fireEvent.keyDown(password(), { key: 'Enter' });
  else fireEvent.click(document.querySelector('.vault-lock-form button')!);
  await settle();
}

describe('the lock screen', () => {
  test.each([
    [
      'no vault yet',
      {},
      'Initialize a new secure AES-256 vault by setting a master key password.',
      'Initialize Vault',
      'Create a new encrypted vault with a master password',
    ],
    [
      'an existing vault',
      { vaultPassword: 'correct horse' },
      'Enter your master key credentials to unlock safe data.',
      'Unlock Vault',
      'Unlock your encrypted secrets with your master password',
    ],
  ])('%s', async (_, options, line, label, tip) => {
    await secretsTab(options);
    expect(screen.getByText('🔒')).toBeTruthy();
    expect(screen.getByText('Kestrine Encrypted Secrets')).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    const button = screen.getByText(label);
    expect(button.className).toBe('action-btn accent has-tooltip');
    expect(button.getAttribute('data-tooltip')).toBe(tip);
    expect(password().type).toBe('password');
  });

  test('until the core has answered it offers neither set-up nor unlock', async () => {
    let answer!: (initialized: boolean) => void;
    const { shell } = await start({ vaultPassword: 'correct horse' }, (fake) =>
      fake.on('is_vault_initialized', () => new Promise<boolean>((resolve) => (answer = resolve))),
    );
    fireEvent.click(screen.getByText('Secrets'));
    await settle();
    expect(screen.getByText('Checking the vault…')).toBeTruthy();
    expect(screen.queryByPlaceholderText('Enter Master Password')).toBeNull();
    expect(screen.queryByText('Initialize Vault')).toBeNull();
    expect(screen.queryByText('Unlock Vault')).toBeNull();
    shell.overrides.delete('is_vault_initialized');
    await act(async () => answer(true));
    await settle();
    expect(screen.getByText('Unlock Vault')).toBeTruthy();
    expect(shell.callsOf('initialize_vault')).toHaveLength(0);
  });

  test.each(['Enter', 'button'] as const)('an empty field with %s does nothing', async (how) => {
    const { shell } = await secretsTab();
    await typePassword('', how);
    expect(shell.callsOf('initialize_vault')).toHaveLength(0);
    expect(message()).toBeNull();
  });

  test('set-up: a short password is refused with the core text and kept; then the empty registry shows', async () => {
    const { shell } = await secretsTab();
    await typePassword('short', 'Enter');
    expect(message()).toBe(`Failed to initialize: ${coreText.tooShort}`);
    expect(password().value).toBe('short');
    dismiss();
    await typePassword(' spaced password ', 'button');
    expect(shell.callsOf('initialize_vault').at(-1)).toEqual({ password: ' spaced password ' });
    expect(screen.getByText('Kestrine Credentials Registry')).toBeTruthy();
    expect(screen.getByText('No secrets registered yet. Click "+ Add Secret Key" to secure your first credential!')).toBeTruthy();
    expect(message()).toBeNull();
  });

  test('unlock: a wrong password shows the core text and stays; the limiter text shows alone; the right one opens', async () => {
    const { shell } = await secretsTab({ vaultPassword: 'correct horse', secrets });
    await typePassword('wrong password', 'Enter');
    expect(message()).toBe(coreText.invalidPassword);
    expect(password().value).toBe('wrong password');
    expect(screen.getByText('Unlock Vault')).toBeTruthy();
    dismiss();
    for (let i = 0; i < 4; i++) await typePassword('wrong password', 'Enter');
    await typePassword('correct horse', 'Enter');
    expect(message()).toBe('Too many failed attempts. Try again in 30 seconds.');
    dismiss();
    shell.vault.failures = 0;
    await typePassword('correct horse', 'button');
    expect(valueCells()).toEqual([secretMask, secretMask, secretMask]);
    expect(secretMask).toBe('•••••••••••••••• (Click to Copy)');
  });
});

describe('the registry', () => {
  const unlocked = { vaultPassword: 'correct horse', unlocked: true, secrets };

  test('rows show name, path or "Global / Unmapped", the mask and the two buttons', async () => {
    await secretsTab(unlocked);
    expect([...document.querySelectorAll('.vault-table th')].map((h) => h.textContent)).toEqual([
      'Secret Name',
      'Project Mapping Path',
      'Token / Key Value',
      'Actions',
    ]);
    expect(within(row('GH_TOKEN')).getByText('Global / Unmapped')).toBeTruthy();
    expect(within(row('OPENAI_KEY')).getByText('proj-a')).toBeTruthy();
    const mask = row('OPENAI_KEY').querySelector('.key-mask')!;
    expect(mask.getAttribute('data-tooltip')).toBe('Click to copy this secret to your clipboard');
    expect(within(row('OPENAI_KEY')).getByText('Show').getAttribute('data-tooltip')).toBe('Temporarily show the secret value on screen');
    expect(within(row('OPENAI_KEY')).getByText('Delete').getAttribute('data-tooltip')).toBe('Remove this secret from the vault permanently');
    // No value is in the page until one is revealed.
    expect(document.body.innerHTML).not.toMatch(/sk-one|ghp-two|three/);
  });

  test('at most one value is shown; Hide masks every row; the value survives a tab switch', async () => {
    const { shell } = await secretsTab(unlocked);
    fireEvent.click(within(row('OPENAI_KEY')).getByText('Show'));
    await settle();
    expect(valueCells()).toEqual(['sk-one', secretMask, secretMask]);
    expect(within(row('OPENAI_KEY')).getByText('Hide').getAttribute('data-tooltip')).toBe('Hide the secret value on screen');
    fireEvent.click(within(row('GH_TOKEN')).getByText('Show'));
    await settle();
    expect(valueCells()).toEqual([secretMask, 'ghp-two', secretMask]);
    fireEvent.click(screen.getByText('Scratchpad'));
    fireEvent.click(screen.getByText('Secrets'));
    await settle();
    expect(valueCells()).toEqual([secretMask, 'ghp-two', secretMask]);
    fireEvent.click(within(row('GH_TOKEN')).getByText('Hide'));
    await settle();
    expect(valueCells()).toEqual([secretMask, secretMask, secretMask]);
    expect(shell.callsOf('reveal_secret_value')).toEqual([{ index: 0 }, { index: 1 }]);
  });

  test('a refused reveal says so and keeps the value shown before', async () => {
    const { shell } = await secretsTab(unlocked);
    fireEvent.click(within(row('THIRD')).getByText('Show'));
    await settle();
    shell.refuse('reveal_secret_value', coreText.notFound);
    fireEvent.click(within(row('OPENAI_KEY')).getByText('Show'));
    await settle();
    expect(message()).toBe(`Could not reveal secret: ${coreText.notFound}`);
    expect(valueCells()).toEqual([secretMask, secretMask, 'three']);
  });

  test('a click on the mask or on a shown value copies through the core; the message names the secret', async () => {
    const { shell } = await secretsTab(unlocked);
    fireEvent.click(row('GH_TOKEN').querySelector('.key-mask')!);
    await settle();
    expect(shell.systemClipboard).toEqual({ text: 'ghp-two', secret: true });
    expect(message()).toBe('GH_TOKEN copied to clipboard!');
    dismiss();
    fireEvent.click(within(row('OPENAI_KEY')).getByText('Show'));
    await settle();
    fireEvent.click(row('OPENAI_KEY').querySelector('.key-mask')!);
    await settle();
    expect(shell.callsOf('copy_secret_to_clipboard')).toEqual([{ index: 1 }, { index: 0 }]);
    expect(message()).toBe('OPENAI_KEY copied to clipboard!');
    dismiss();
    const cause = `${coreText.copyFailed}The native clipboard is not accessible due to being held by another party.`;
    shell.refuse('copy_secret_to_clipboard', cause);
    fireEvent.click(row('THIRD').querySelector('.key-mask')!);
    await settle();
    expect(message()).toBe(`Copy failed: ${cause}`);
  });

  test('a long table has only the rows in sight; scrolled, its rows act on their own secrets', async () => {
    const many = Array.from({ length: 600 }, (_, i) => ({ name: `KEY_${i}`, path: '', value: `value-${i}` }));
    const { shell } = await secretsTab({ ...unlocked, secrets: many });
    const names = () => [...document.querySelectorAll('.vault-secret-name')].map((c) => c.textContent);
    expect(names().length).toBeLessThan(fullListRows);
    expect(names()[0]).toBe('KEY_0');
    const frame = document.querySelector('.vault-table-frame') as HTMLElement;
    frame.scrollTop = 300 * 41;
    fireEvent.scroll(frame);
    expect(names()).toContain('KEY_300');
    expect(names()).not.toContain('KEY_0');
    // The spacer rows above and below are one empty cell each, hidden from assistive technology.
    const spacers = [...document.querySelectorAll('.vault-table tbody tr[aria-hidden="true"]')];
    expect(spacers.map((r) => r.children.length)).toEqual([1, 1]);
    fireEvent.click(within(row('KEY_300')).getByText('Show'));
    await settle();
    expect(within(row('KEY_300')).getByText('value-300')).toBeTruthy();
    fireEvent.click(row('KEY_301').querySelector('.key-mask')!);
    await settle();
    expect(shell.callsOf('reveal_secret_value')).toEqual([{ index: 300 }]);
    expect(shell.callsOf('copy_secret_to_clipboard')).toEqual([{ index: 301 }]);
    expect(shell.systemClipboard).toEqual({ text: 'value-301', secret: true });
  });

  test('the add form: missing name or value does nothing; a refusal keeps the form; Cancel keeps the text', async () => {
    const { shell } = await secretsTab({ ...unlocked, secrets: [] });
    fireEvent.click(screen.getByText('+ Add Secret Key'));
    expect(screen.getByText('Register Secure Credential')).toBeTruthy();
    const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
    const fill = (name: string, path: string, value: string) => {
      fireEvent.change(field('Key Name (e.g. OPENAI_KEY)'), { target: { value: name } });
      fireEvent.change(field('Project Mapping Path (Optional)'), { target: { value: path } });
      fireEvent.change(field('Secret Value / API Token'), { target: { value: value } });
    };
    const save = async () => {
      fireEvent.click(screen.getByText('Save Securely'));
      await settle();
    };
    expect(field('Secret Value / API Token').type).toBe('password');
    fill('', 'p', 'v');
    await save();
    fill('N', 'p', '');
    await save();
    expect(shell.callsOf('add_secret')).toHaveLength(0);
    expect(message()).toBeNull();

    fill('N', '', 'v');
    await save();
    expect(message()).toBe(`Failed to add secret: ${coreText.emptyPath}`);
    dismiss();
    fill('   ', 'p', 'v');
    await save();
    expect(message()).toBe(`Failed to add secret: ${coreText.emptyName}`);
    dismiss();
    expect(field('Key Name (e.g. OPENAI_KEY)').value).toBe('   ');

    fill('API', 'proj', 'secret-v');
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.queryByText('Register Secure Credential')).toBeNull();
    fireEvent.click(screen.getByText('+ Add Secret Key'));
    expect(field('Project Mapping Path (Optional)').value).toBe('proj');
    await save();
    expect(shell.callsOf('add_secret').at(-1)).toEqual({ name: 'API', path: 'proj', value: 'secret-v' });
    expect(screen.queryByText('Register Secure Credential')).toBeNull();
    expect(valueCells()).toEqual([secretMask]);
    fireEvent.click(screen.getByText('+ Add Secret Key'));
    expect(field('Key Name (e.g. OPENAI_KEY)').value).toBe('');
    expect(field('Secret Value / API Token').value).toBe('');
  });

  test('delete hides a shown value and the rows renumber; a refusal says so and changes nothing', async () => {
    const { shell } = await secretsTab(unlocked);
    fireEvent.click(within(row('THIRD')).getByText('Show'));
    await settle();
    fireEvent.click(within(row('OPENAI_KEY')).getByText('Delete'));
    await settle();
    expect(valueCells()).toEqual([secretMask, secretMask]);
    fireEvent.click(within(row('THIRD')).getByText('Show'));
    await settle();
    expect(shell.callsOf('reveal_secret_value').at(-1)).toEqual({ index: 1 });
    shell.refuse('delete_secret', 'Failed to write vault: No space left on device (os error 28)');
    fireEvent.click(within(row('GH_TOKEN')).getByText('Delete'));
    await settle();
    expect(message()).toBe('Failed to delete secret: Failed to write vault: No space left on device (os error 28)');
    expect(valueCells()).toEqual([secretMask, 'three']);
  });

  test('Lock Vault empties the table and the field and shows the unlock wording', async () => {
    const { shell } = await secretsTab(unlocked);
    fireEvent.click(within(row('OPENAI_KEY')).getByText('Show'));
    await settle();
    fireEvent.click(screen.getByText('Lock Vault'));
    await settle();
    expect(shell.vault.unlocked).toBe(false);
    expect(screen.getByText('Enter your master key credentials to unlock safe data.')).toBeTruthy();
    expect(password().value).toBe('');
    expect(document.body.innerHTML).not.toContain('sk-one');
    await typePassword('correct horse', 'Enter');
    expect(valueCells()).toEqual([secretMask, secretMask, secretMask]);
  });
});

test.each([
  ['a text', 'Vault is locked', 'Vault is locked'],
  ['an error object', new Error('boom'), 'boom'],
  ['a number', 42, '42'],
  ['null', null, 'null'],
])('errorText of %s', (_, value, text) => {
  expect(errorText(value)).toBe(text);
});
