// The keyboard and the screen as a user meets them under a window manager, with real clicks and keys (xdotool):
// the caret where the user types next, dialogs that keep the keyboard, a window that fits a small screen, and
// the secrets table at the default width.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { invoke, makeHome, removeHome, waitForPage } from './harness.mjs';
import { focusWindow, mainWindow, pressKeys, sleep, startRecordedApp, waitFor, waitForEqual } from './desktop_support.mjs';

const run = promisify(execFile);
const suiteLimit = 240000;

// One X window manager for the app's run; `display` defaults to the suite's own.
function startManager(env = process.env) {
  return spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env });
}

async function withManagedApp(body, { env = {}, manager = true } = {}) {
  const wm = manager ? startManager({ ...process.env, ...env }) : null;
  const home = await makeHome();
  let app;
  try {
    await sleep(300);
    app = await startRecordedApp(home, env);
    await waitForPage(app.driver);
    const window = await mainWindow(app.pid);
    await focusWindow(window);
    await body(app, window);
  } finally {
    await app?.stop();
    wm?.kill('SIGTERM');
    await removeHome(home);
  }
}

// Clicks the element with the real pointer: its page rectangle, shifted by the menu bar above the page.
async function clickOn(driver, window, selector) {
  const [x, y] = await driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    selector,
  );
  const { height } = await clientGeometry(window);
  const pageTop = height - (await driver.executeScript('return window.innerHeight;'));
  await run('xdotool', ['mousemove', '--window', window, String(x), String(y + pageTop)]);
  await run('xdotool', ['click', '1']);
}

async function typeText(text) {
  await run('xdotool', ['type', '--delay', '40', text]);
}

// Sets up the vault through the lock screen, as a user does; the registry shows after.
async function initializeVault(driver, window) {
  await clickOn(driver, window, '.tab-btn:nth-child(3)');
  await waitFor(() => driver.findElements(By.css('.vault-password-input')).then((f) => f.length > 0), 'the lock screen');
  await clickOn(driver, window, '.vault-password-input');
  await typeText('correct horse battery');
  await pressKeys('Return');
  await waitFor(() => driver.findElements(By.css('.vault-table')).then((t) => t.length > 0), 'the registry', 20000);
}

const activeClass = (driver) => driver.executeScript('return document.activeElement?.className ?? null;');
const alertShown = async (driver) => (await driver.findElements(By.css('[role="alertdialog"]'))).length > 0;

async function clientGeometry(window) {
  const { stdout } = await run('xwininfo', ['-id', window]);
  const value = (key) => Number(stdout.match(new RegExp(`${key}:\\s+(-?\\d+)`))[1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

describe('the caret is where the user types next', { timeout: suiteLimit }, () => {
  test('at the first start the keys land in the editor; after New Draft the typed text is its only draft', async () =>
    withManagedApp(async (app, window) => {
      const { driver } = app;
      const editor = () => driver.findElement(By.css('.text-textarea')).getAttribute('value');
      await typeText('first');
      await waitForEqual(editor, 'first', 'the first keys in the editor');

      const listed = async () => (await invoke(driver, 'list_notes')).value;
      // The untitled text is written as the new draft is made.
      await clickOn(driver, window, '.toolbar-actions .action-btn:last-child');
      await typeText('hello world');
      await waitForEqual(editor, 'hello world', 'the typed text in the new draft');
      await waitFor(async () => (await listed()).some((n) => n.content.endsWith('hello world')), 'the draft saved');
      await sleep(800);
      const notes = (await listed()).map((n) => n.content.replace(/^<!-- ephemeral -->\n/, ''));
      assert.deepEqual(notes.sort(), ['first', 'hello world']);
    }));

  test('"Invalid password" takes the keyboard: Enter closes it and does not send the password again', async () =>
    withManagedApp(async (app, window) => {
      const { driver } = app;
      await initializeVault(driver, window);
      await clickOn(driver, window, '.vault-registry-actions .action-btn:last-child');
      await waitFor(() => driver.findElements(By.css('.vault-password-input')).then((f) => f.length > 0), 'the lock screen');
      await clickOn(driver, window, '.vault-password-input');
      await typeText('wrong horse battery');
      await pressKeys('Return');
      await waitFor(() => alertShown(driver), 'the "Invalid password" message', 20000);
      assert.match(await driver.findElement(By.css('.app-message-text')).getText(), /^Invalid password$/);
      await waitForEqual(() => activeClass(driver), 'action-btn accent', 'the OK button to have the focus');
      await pressKeys('Return');
      await waitFor(async () => !(await alertShown(driver)), 'Enter to close the message');
      // A second attempt would show the message again once its key derivation is done.
      await sleep(3000);
      assert.equal(await alertShown(driver), false);
      assert.equal(await activeClass(driver), 'vault-password-input');
    }));

  test('Help keeps Tab inside itself and gives the focus back to the editor when it closes', async () =>
    withManagedApp(async (app, window) => {
      const { driver } = app;
      await clickOn(driver, window, '.text-textarea');
      await pressKeys('F1');
      const dialog = By.css('[role="dialog"].help-dialog');
      await waitFor(() => driver.findElements(dialog).then((d) => d.length > 0), 'the Help dialog');
      const insideHelp = () => driver.executeScript("return !!document.activeElement?.closest('.help-dialog');");
      await waitFor(insideHelp, 'the focus in Help');
      for (const key of ['Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab']) {
        await pressKeys(key);
        assert.equal(await insideHelp(), true, `after ${key}: ${await driver.executeScript('return document.activeElement?.outerHTML.slice(0, 60);')}`);
      }
      await clickOn(driver, window, '.help-dialog .dialog-close-btn');
      await waitFor(async () => (await driver.findElements(dialog)).length === 0, 'Help to close');
      assert.equal(await activeClass(driver), 'text-textarea');
      await typeText('back');
      await waitFor(
        async () => (await driver.findElement(By.css('.text-textarea')).getAttribute('value')).endsWith('back'),
        'the keys in the editor again',
      );
    }));
});

describe('the window on a small screen', { timeout: suiteLimit }, () => {
  test('on 1024x600 the window and its frame fit the work area, and the toolbar and footer are on screen', async () => {
    const number = 70 + (process.pid % 20);
    const display = `:${number}`;
    const server = spawn('Xvfb', [display, '-screen', '0', '1024x600x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const saved = process.env.DISPLAY;
    try {
      await waitFor(() => run('xprop', ['-display', display, '-root', '_NET_SUPPORTED']).then(() => true, () => false), 'the small X server');
      // The helpers talk to the X server of the environment.
      process.env.DISPLAY = display;
      await withManagedApp(
        async (app, window) => {
          const { driver } = app;
          const frame = async () => {
            const client = await clientGeometry(window);
            const { stdout } = await run('xprop', ['-id', window, '_NET_FRAME_EXTENTS']);
            const [left, right, top, bottom] = stdout.split('=')[1].split(',').map(Number);
            return { left: client.x - left, top: client.y - top, right: client.x + client.width + right, bottom: client.y + client.height + bottom };
          };
          const { stdout } = await run('xprop', ['-root', '_NET_WORKAREA']);
          const [wx, wy, ww, wh] = stdout.split('=')[1].split(',').map(Number);
          await waitFor(async () => {
            const f = await frame();
            return f.left >= wx && f.top >= wy && f.right <= wx + ww && f.bottom <= wy + wh;
          }, 'the framed window inside the work area').catch(async (error) => {
            assert.fail(`${error.message}: ${JSON.stringify(await frame())} in ${[wx, wy, ww, wh]}`);
          });
          const offScreen = await driver.executeScript(
            `return ['.toolbar-actions .action-btn:last-child', '.theme-toggle-btn:last-child', '.sidebar-footer input']
               .filter((s) => { const r = document.querySelector(s).getBoundingClientRect();
                                return r.right > innerWidth || r.bottom > innerHeight; });`,
          );
          assert.deepEqual(offScreen, []);
          const [width, height] = await driver.executeScript('return [innerWidth, innerHeight];');
          assert.ok(width >= 960 && height >= 520, `the minimum holds: ${width}x${height}`);
        },
        { env: { DISPLAY: display } },
      );
    } finally {
      process.env.DISPLAY = saved;
      server.kill('SIGTERM');
    }
  });
});

describe('the secrets table', { timeout: suiteLimit }, () => {
  test('"(Click to Copy)" stays whole on one line at the default width', async () =>
    withManagedApp(async (app, window) => {
      const { driver } = app;
      await initializeVault(driver, window);
      // The form opens in its first field. Each field is filled before the next is clicked: keys the page has
      // not yet taken would go to the field clicked next.
      await clickOn(driver, window, '.vault-registry-actions .action-btn:first-child');
      const typed = () => driver.executeScript("return [...document.querySelectorAll('.vault-add-fields input')].map((i) => i.value);");
      const fields = ['OPENAI_API_KEY_PRODUCTION', 'api-gateway-prod', 'sk-1'];
      for (const [index, text] of fields.entries()) {
        if (index > 0) await clickOn(driver, window, `.vault-add-fields input:nth-child(${index + 1})`);
        await typeText(text);
        await waitFor(async () => (await typed())[index] === text, `the field ${index + 1} filled in`);
      }
      await clickOn(driver, window, '.vault-add-actions .accent');
      await waitFor(() => driver.findElements(By.css('td.key-mask')).then((c) => c.length > 0), 'the secrets table').catch(
        async (error) => {
          const state = await driver.executeScript(
            `return [document.activeElement?.outerHTML.slice(0, 80), [...document.querySelectorAll('.vault-add-fields input')].map((i) => i.value),
                     document.querySelector('[role="alertdialog"]')?.textContent];`,
          );
          throw new Error(`${error.message}: ${JSON.stringify(state)}`);
        },
      );
      const [lines, whole, text, widths] = await driver.executeScript(`
        const cell = document.querySelector('td.key-mask');
        const range = document.createRange();
        range.selectNodeContents(cell);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        return [tops.size, cell.scrollWidth <= cell.clientWidth, cell.textContent, [cell.scrollWidth, cell.clientWidth]];`);
      assert.equal(text, `${'•'.repeat(16)} (Click to Copy)`);
      assert.equal(lines, 1);
      assert.equal(whole, true, `the mask needs ${widths[0]}px, its cell has ${widths[1]}px`);
    }));
});
