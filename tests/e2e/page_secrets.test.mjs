// The page's secrets view, palette and clipboard capsule on the real app: real vault files, the real X
// clipboard read and written by xclip, real keys through WebDriver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { By, Key, until } from 'selenium-webdriver';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { appForSuite, appPid, invoke, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';

const run = promisify(execFile);
const mask = '•••••••••••••••• (Click to Copy)';

async function clipboard(target) {
  try {
    const args = ['-o', '-selection', 'clipboard', ...(target ? ['-t', target] : [])];
    return (await run('xclip', args, { timeout: 5000 })).stdout;
  } catch {
    return null;
  }
}

// xclip keeps serving the text in the background until another owner takes the clipboard.
function copyWithXclip(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(text);
  return child;
}

describe('secrets, palette and capsule in the real window', () => {
  let home;
  let app;
  let driver;

  const byText = (text, tag = '*') => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
  const click = async (locator) => (await driver.wait(until.elementLocated(locator), 10000)).click();
  const textOf = async (css) => (await driver.findElement(By.css(css))).getText();
  // textContent rather than the rendered text: the dialog may still be fading in.
  const messageText = async () => {
    const dialog = await driver.wait(until.elementLocated(By.css('[role="alertdialog"] .app-message-text')), 10000);
    return dialog.getAttribute('textContent');
  };
  const dismissMessage = async () => {
    // The box slides in: a click sent while it moves lands where the button was a moment before.
    await driver.wait(until.elementLocated(byText('OK', 'button')), 10000);
    await driver.wait(() => driver.executeScript('return document.getAnimations().length === 0'), 5000);
    await click(byText('OK', 'button'));
    await driver.wait(async () => (await driver.findElements(By.css('[role="alertdialog"]'))).length === 0, 5000);
  };
  const typeInto = async (css, text) => {
    const field = await driver.findElement(By.css(css));
    await field.clear();
    await field.sendKeys(text);
  };
  const valueCells = async () =>
    Promise.all((await driver.findElements(By.css('td.key-mask'))).map((cell) => cell.getText()));

  before(async () => {
    home = await makeHome();
    app = await startApp(home);
    driver = app.driver;
    await waitForPage(driver);
  });

  after(async () => {
    await app?.stop();
    await removeHome(home);
  });

  test('a master password is set and the empty registry shows', async () => {
    await click(byText('Secrets', 'button'));
    await click(byText('Initialize Vault', 'button'));
    // A short password is refused with the core's own words.
    await typeInto('.vault-password-input', 'short');
    await click(byText('Initialize Vault', 'button'));
    assert.equal(await messageText(), 'Failed to initialize: Master password must be at least 8 characters');
    await dismissMessage();
    await typeInto('.vault-password-input', 'correct horse battery');
    await driver.findElement(By.css('.vault-password-input')).sendKeys(Key.ENTER);
    await driver.wait(until.elementLocated(byText('Kestrine Credentials Registry')), 20000);
    assert.equal((await invoke(driver, 'is_vault_initialized')).value, true);
  });

  test('a secret is added and listed behind the mask', async () => {
    await click(byText('+ Add Secret Key', 'button'));
    await typeInto('input[placeholder="Key Name (e.g. OPENAI_KEY)"]', 'OPENAI_KEY');
    await typeInto('input[placeholder="Project Mapping Path (Optional)"]', 'billing-service');
    await typeInto('input[placeholder="Secret Value / API Token"]', 'sk-e2e-7f3a9c');
    await click(byText('Save Securely', 'button'));
    await driver.wait(async () => (await valueCells()).length === 1, 10000);
    assert.deepEqual(await valueCells(), [mask]);
    assert.equal(await textOf('.vault-secret-name'), 'OPENAI_KEY');
    assert.equal(await textOf('.vault-secret-path'), 'billing-service');
    const source = await driver.getPageSource();
    assert.ok(!source.includes('sk-e2e-7f3a9c'), 'the value is not in the page');
  });

  test('Show reveals the value and Hide masks it again', async () => {
    await click(byText('Show', 'button'));
    await driver.wait(async () => (await valueCells())[0] === 'sk-e2e-7f3a9c', 10000);
    await click(byText('Hide', 'button'));
    await driver.wait(async () => (await valueCells())[0] === mask, 10000);
  });

  test('a click on the mask puts the value on the X clipboard, marked as a secret', async () => {
    await click(By.css('td.key-mask'));
    assert.equal(await messageText(), 'OPENAI_KEY copied to clipboard!');
    await dismissMessage();
    assert.equal(await clipboard(), 'sk-e2e-7f3a9c');
    const targets = (await clipboard('TARGETS')) ?? '';
    assert.match(targets, /x-kde-passwordManagerHint/);
    assert.equal(await clipboard('x-kde-passwordManagerHint'), 'secret');
    // The core's own history leaves it out.
    const history = await invoke(driver, 'get_clipboard_history');
    assert.ok(!history.value.some((entry) => entry.text === 'sk-e2e-7f3a9c'));
  });

  test('lock, a wrong password, then the right one', async () => {
    await click(byText('Lock Vault', 'button'));
    await driver.wait(until.elementLocated(byText('Unlock Vault', 'button')), 10000);
    assert.equal(await textOf('.vault-lock-text'), 'Enter your master key credentials to unlock safe data.');
    assert.equal((await invoke(driver, 'is_vault_unlocked')).value, false);
    await typeInto('.vault-password-input', 'wrong horse battery');
    await click(byText('Unlock Vault', 'button'));
    assert.equal(await messageText(), 'Invalid password');
    await dismissMessage();
    assert.equal(await driver.findElement(By.css('.vault-password-input')).getAttribute('value'), 'wrong horse battery');
    await typeInto('.vault-password-input', 'correct horse battery');
    await click(byText('Unlock Vault', 'button'));
    await driver.wait(async () => (await valueCells()).length === 1, 20000);
    assert.deepEqual(await valueCells(), [mask]);
  });

  test('Ctrl+P opens the palette with its search field focused; Escape closes it', async () => {
    await click(byText('Scratchpad', 'button'));
    // Outside any text field: there Ctrl+P is left to the field.
    await driver.findElement(By.css('.brand')).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
    const search = await driver.wait(until.elementLocated(By.css('.palette-search')), 10000);
    assert.equal(await search.getAttribute('placeholder'), 'Type a notepad action command...');
    assert.equal(await driver.executeScript('return document.activeElement.className'), 'palette-search');
    assert.equal((await driver.findElements(By.css('.palette-item'))).length, 9);
    await search.sendKeys('journal');
    // The names the list holds once it has filtered: the driver's visible text stays empty while the box still fades
    // in, which the compositor may start a frame late.
    const names = () => driver.executeScript(
      "return [...document.querySelectorAll('.palette-item-name')].map((name) => name.textContent);",
    );
    await driver.wait(async () => JSON.stringify(await names()) === '["Create Daily Note"]', 5000).catch(() => {});
    assert.deepEqual(await names(), ['Create Daily Note']);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => (await driver.findElements(By.css('.palette-search'))).length === 0, 5000);
  });

  test('text copied by xclip is pasted from the capsule (Ctrl+Shift+V) into the note', async () => {
    const owner = copyWithXclip('pasted from xclip');
    try {
      await driver.wait(async () => {
        const history = await invoke(driver, 'get_clipboard_history');
        return history.ok && history.value[0]?.text === 'pasted from xclip';
      }, 15000);
      await typeInto('.editor-title-input', 'Capsule note');
      // The caret stays after the typed text; the capsule's key works inside the text area too.
      await typeInto('.text-textarea', 'before ');
      await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('v').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
      await click(byText('pasted from xclip', 'div'));
      await driver.wait(async () => {
        const notes = await invoke(driver, 'list_notes');
        return notes.ok && notes.value.some((n) => n.title === 'Capsule_note' && n.content.endsWith('\nbefore pasted from xclip'));
      }, 10000);
      assert.equal(await driver.findElement(By.css('.text-textarea')).getAttribute('value'), 'before pasted from xclip');
      // The capsule wrote the note, not the clipboard.
      assert.equal(await clipboard(), 'pasted from xclip');
    } finally {
      owner.kill();
    }
  });

  test('the copied secret is gone from the clipboard after the clearing', async () => {
    // Before the xclip copy above the secret was ours; copy it again and wait out the 30 s.
    await click(byText('Secrets', 'button'));
    await click(By.css('td.key-mask'));
    const copiedAt = Date.now();
    await dismissMessage();
    assert.equal(await clipboard(), 'sk-e2e-7f3a9c');
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, copiedAt + 31500 - Date.now())));
    assert.notEqual(await clipboard(), 'sk-e2e-7f3a9c');
  });
});

describe('a quit request with an unsaved edit', () => {
  const suite = appForSuite();

  test('writes the edit without asking and the app ends', async () => {
    const driver = suite.app.driver;
    const title = await driver.findElement(By.css('.editor-title-input'));
    await title.sendKeys('Quit note');
    const text = await driver.findElement(By.css('.text-textarea'));
    await text.sendKeys('first');
    await driver.wait(async () => (await invoke(driver, 'list_notes')).value?.some((n) => n.content.endsWith('\nfirst')), 10000);
    // The edit and the request in one go, well inside the 400 ms of the auto-save.
    await driver.executeScript(`const area = document.querySelector('.text-textarea');
      area.focus();
      document.execCommand('insertText', false, ' more');
      window.__TOLVEK_INTERNALS__.invoke('plugin:event|emit', { event: 'app-quit-requested' });`);
    // A session that is ending cannot answer a prompt: the quit saves what the editor holds and goes on.
    const pid = await appPid(suite.home).catch(() => 'gone already');
    const deadline = Date.now() + 10000;
    while (await appPid(suite.home).then(() => true, () => false)) {
      assert.ok(Date.now() < deadline, `the app (pid ${pid}) did not end`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const stored = await readFile(path.join(suite.home, 'data', 'tolvek-quarn', 'notes', 'temp_Quit_note.md'), 'utf8');
    assert.ok(stored.endsWith('\nfirst more'), JSON.stringify(stored));
  });
});
