// The main window as a user meets it on a Linux desktop: one running copy, the page's size, the keys a text
// field keeps (Ctrl+P, undo and redo), the unsaved-changes prompt of a hidden window, and its place and focus
// under a real window manager.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { appBinary, appPids, invoke, makeHome, removeHome, waitForPage } from './harness.mjs';
import {
  focusWindow,
  isRunning,
  isShown,
  mainWindow,
  pressKeys,
  armClose,
  sleep,
  startRecordedApp,
  startWatcher,
  waitFor,
  waitForEqual,
  waitShown,
} from './desktop_support.mjs';

const run = promisify(execFile);
const suiteLimit = 240000;

// Runs the program once more as a user starting it again would, with the same desktop and data folder;
// answers its exit code and output.
function startAgain(home, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(appBinary, [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), NO_AT_BRIDGE: '1', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// Every file under the folder with its size and modification time, to see that nothing was touched.
async function snapshot(folder) {
  const out = {};
  const walk = async (dir) => {
    for (const name of (await readdir(dir)).sort()) {
      const file = path.join(dir, name);
      const info = await stat(file);
      if (info.isDirectory()) await walk(file);
      else out[path.relative(folder, file)] = `${info.size}@${info.mtimeMs}`;
    }
  };
  await walk(folder);
  return out;
}

async function focusedWindow() {
  const { stdout } = await run('xdotool', ['getwindowfocus']).catch(() => ({ stdout: '' }));
  return stdout.trim();
}

// The window's place on the screen and its size, as the X server reports them.
async function geometry(window) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window]);
  const value = (key) => Number(stdout.match(new RegExp(`^${key}=(-?\\d+)$`, 'm'))[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// Runs `body` with a recorded app of its own, its page loaded and its X window found; removes it after.
async function withApp(body, env = {}) {
  const home = await makeHome();
  const app = await startRecordedApp(home, env);
  try {
    await waitForPage(app.driver);
    await body(app, await mainWindow(app.pid), home);
  } finally {
    await app.stop();
    await removeHome(home);
  }
}

async function seedNoteAndSecret(driver) {
  const ok = async (command, args) => assert.deepEqual(await invoke(driver, command, args), { ok: true, value: null });
  const written = await invoke(driver, 'write_note', { title: 'Keep', content: 'kept text', isEphemeral: false });
  assert.equal(written.ok, true, JSON.stringify(written));
  await ok('initialize_vault', { password: 'correct horse battery' });
  await ok('add_secret', { name: 'API_KEY', path: 'api-project', value: 'sk-kept-1' });
}

describe('one running copy per user', { timeout: suiteLimit }, () => {
  test('a second start shows the hidden window of the first and ends; nothing is lost', async () => {
    const home = await makeHome();
    const app = await startRecordedApp(home);
    try {
      await waitForPage(app.driver);
      const window = await mainWindow(app.pid);
      await seedNoteAndSecret(app.driver);
      const data = path.join(home, 'data', 'tolvek-quarn');
      const before = await snapshot(data);

      // No tray host on this bus, and the window hidden: starting the app again is the way back.
      await pressKeys('alt+space');
      await waitShown(window, false, 'Alt+Space to hide the window');
      const second = await startAgain(home);
      assert.equal(second.code, 0, second.stderr);
      await waitShown(window, true, 'the second start to show the first window');
      await waitFor(async () => (await focusedWindow()) === window, 'the shown window to take the focus');
      assert.deepEqual(await appPids(home), [app.pid]);

      assert.deepEqual(await snapshot(data), before);
      const notes = await invoke(app.driver, 'list_notes');
      assert.equal(notes.value.find((note) => note.filename === 'vault_Keep.md')?.content, 'kept text');
      assert.deepEqual(await invoke(app.driver, 'reveal_secret_value', { index: 0 }), { ok: true, value: 'sk-kept-1' });

      // Again while it is shown: it stays shown, still one process.
      assert.equal((await startAgain(home)).code, 0);
      assert.equal(await isShown(window), true);
      assert.deepEqual(await appPids(home), [app.pid]);
    } finally {
      await app.stop();
      await removeHome(home);
    }
  });

  test('without a session bus the data folder lock turns a second start away without touching a file', async () => {
    const home = await makeHome();
    const noBus = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${home}/no-bus` };
    const app = await startRecordedApp(home, noBus);
    try {
      await waitForPage(app.driver);
      await seedNoteAndSecret(app.driver);
      const data = path.join(home, 'data');
      const before = await snapshot(data);
      const second = await startAgain(home, noBus);
      assert.notEqual(second.code, 0);
      assert.match(second.stderr, /^tolvek-quarn is already running: .*tolvek-quarn\.lock/m);
      assert.equal(second.stdout, '');
      assert.deepEqual(await snapshot(data), before);
      assert.deepEqual(await appPids(home), [app.pid]);
      assert.equal(isRunning(app.pid), true);
    } finally {
      await app.stop();
      await removeHome(home);
    }
  });
});

describe('the page in its window', { timeout: suiteLimit }, () => {
  test('the page gets the configured size, and never less than the minimum', async () =>
    withApp(async (app, window) => {
      const inner = () => app.driver.executeScript('return [window.innerWidth, window.innerHeight];');
      await waitForEqual(inner, [1120, 640], 'the page at 1120x640');
      await run('xdotool', ['windowsize', window, '400', '300']);
      await waitForEqual(inner, [960, 520], 'the page at its minimum 960x520');
    }));

  test('Ctrl+P in a text field neither opens the palette nor reaches the menu; outside one it toggles it', async () =>
    withApp(async (app, window) => {
      const { driver } = app;
      await focusWindow(window);
      const paletteOpen = async () => (await driver.findElements(By.css('.palette-box'))).length > 0;
      for (const field of ['.search-input', '.editor-title-input', '.text-textarea']) {
        await driver.findElement(By.css(field)).click();
        await pressKeys('ctrl+p');
        await sleep(400);
        assert.equal(await paletteOpen(), false, `Ctrl+P in ${field}`);
      }
      // Outside a field the page opens it; in its own field Ctrl+P keeps it open with its query.
      await driver.findElement(By.css('.sidebar-footer')).click();
      await pressKeys('ctrl+p');
      await waitFor(paletteOpen, 'the palette to open');
      await waitFor(
        () => driver.executeScript("return document.activeElement?.classList.contains('palette-search');"),
        'the palette field to take the focus',
      );
      await pressKeys('j', 's');
      await pressKeys('ctrl+p');
      await sleep(400);
      assert.equal(await paletteOpen(), true);
      assert.equal(await driver.findElement(By.css('.palette-search')).getAttribute('value'), 'js');
    }));

  test('Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y undo and redo in the editor, the title and the search field', async () =>
    withApp(async (app, window) => {
      const { driver } = app;
      await focusWindow(window);
      for (const field of ['.text-textarea', '.editor-title-input', '.search-input']) {
        const element = await driver.findElement(By.css(field));
        await element.click();
        await pressKeys('ctrl+a', 'BackSpace');
        await sleep(200);
        await pressKeys('u', 'n', 'd', 'o');
        const value = () => element.getAttribute('value');
        await waitForEqual(value, 'undo', `typing into ${field}`);
        await pressKeys('ctrl+z');
        await waitFor(async () => (await value()) !== 'undo', `Ctrl+Z in ${field}`);
        const undone = await value();
        await pressKeys('ctrl+shift+z');
        await waitForEqual(value, 'undo', `Ctrl+Shift+Z in ${field}`);
        await pressKeys('ctrl+z');
        await waitForEqual(value, undone, `Ctrl+Z again in ${field}`);
        await pressKeys('ctrl+y');
        await waitForEqual(value, 'undo', `Ctrl+Y in ${field}`);
      }
    }));

  test('Ctrl+Z takes back text the page wrote itself: a capsule paste and a palette action', async () =>
    withApp(async (app, window) => {
      const { driver } = app;
      await focusWindow(window);
      const owner = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
      owner.stdin.end('xyz');
      try {
        await waitFor(async () => {
          const history = await invoke(driver, 'get_clipboard_history');
          return history.ok && history.value[0]?.text === 'xyz';
        }, 'the copied text in the history');
        await driver.findElement(By.css('.editor-title-input')).click();
        await pressKeys('ctrl+a', 'BackSpace', 'U', 'n', 'd', 'o');
        const editor = await driver.findElement(By.css('.text-textarea'));
        await editor.click();
        await pressKeys('ctrl+a', 'BackSpace', 'braceleft', 'quotedbl', 'a', 'quotedbl', 'colon', '1', 'braceright');
        const value = () => editor.getAttribute('value');
        await waitForEqual(value, '{"a":1}', 'the typed text');

        await pressKeys('ctrl+shift+v');
        await waitFor(async () => (await driver.findElements(By.css('.clipboard-item'))).length > 0, 'the capsule');
        await driver.findElement(By.css('.clipboard-item')).click();
        await waitForEqual(value, '{"a":1}xyz', 'the paste from the capsule');
        await pressKeys('ctrl+z');
        await waitForEqual(value, '{"a":1}', 'Ctrl+Z after the paste');

        // Ctrl+P opens the palette only outside a text field.
        await driver.executeScript('document.activeElement.blur();');
        await pressKeys('ctrl+p');
        await waitFor(async () => (await driver.findElements(By.css('.palette-search'))).length > 0, 'the palette');
        await driver.findElement(By.css('.palette-search')).sendKeys('json');
        await waitFor(async () => (await driver.findElements(By.css('.palette-item'))).length === 1, 'Format JSON alone');
        await driver.findElement(By.css('.palette-item')).click();
        await waitForEqual(value, '{\n  "a": 1\n}', 'the palette formatting the JSON');
        await pressKeys('ctrl+z');
        await waitForEqual(value, '{"a":1}', 'Ctrl+Z after the palette action');
        await pressKeys('ctrl+shift+z');
        await waitForEqual(value, '{\n  "a": 1\n}', 'Ctrl+Shift+Z redoing it');
      } finally {
        owner.kill();
      }
    }));

  test('a close with an unsaved edit shows its window with the prompt', async () =>
    withApp(async (app, window) => {
      const { driver } = app;
      await focusWindow(window);
      await driver.findElement(By.css('.text-textarea')).click();
      const close = await armClose(window);
      // The close button well within the 400 ms before the edit is saved.
      await pressKeys('f');
      await close.send();
      const prompt = By.xpath("//*[normalize-space()='Unsaved changes']");
      await waitFor(async () => (await driver.findElements(prompt)).length > 0, 'the unsaved-changes prompt');
      await waitShown(window, true, 'the window to show the prompt');
      await waitFor(async () => (await focusedWindow()) === window, 'the window with the prompt to take the focus');
      assert.equal(isRunning(app.pid), true);
    }));
});

describe('under a window manager', { timeout: suiteLimit }, () => {
  test('hiding and showing keeps the place and size the user gave the window, and the keys reach the editor', async () => {
    const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    const home = await makeHome();
    let app;
    let watcher;
    try {
      watcher = await startWatcher();
      app = await startRecordedApp(home);
      await waitForPage(app.driver);
      const window = await mainWindow(app.pid);
      const item = await watcher.itemOf(app.pid);
      const { Menu: menu } = await watcher.properties(item);
      // The user moves and resizes the window.
      await run('xdotool', ['windowsize', '--sync', window, '1000', '600']);
      await run('xdotool', ['windowmove', '--sync', window, '140', '90']);
      await sleep(300);
      const placed = await geometry(window);

      await watcher.click(item, menu, 'Hide Window');
      await waitShown(window, false, 'the tray to hide the window');
      await watcher.click(item, menu, 'Show Tolvek Quarn');
      await waitShown(window, true, 'the tray to show the window');
      await sleep(300);
      assert.deepEqual(await geometry(window), placed);

      // The keyboard is the page's: what the user types first lands in the editor.
      await waitFor(async () => (await focusedWindow()) === window, 'the window to take the focus');
      await app.driver.findElement(By.css('.text-textarea')).click();
      await watcher.click(item, menu, 'Hide Window');
      await waitShown(window, false, 'the tray to hide the window again');
      await watcher.click(item, menu, 'Show Tolvek Quarn');
      await waitShown(window, true, 'the tray to show the window again');
      await waitFor(async () => (await focusedWindow()) === window, 'the window to take the focus again');
      await pressKeys('h', 'i');
      await waitFor(
        async () => (await app.driver.findElement(By.css('.text-textarea')).getAttribute('value')).endsWith('hi'),
        'the typed keys in the editor',
      );
    } finally {
      await app?.stop();
      await watcher?.stop();
      manager.kill('SIGTERM');
      await removeHome(home);
    }
  });
});
