// Every way to quit ends the real binary within a few seconds, whatever its page is doing: answering, hung,
// gone, or holding an edit the core refused. Under a window manager (openbox), with real keys and signals.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, utimes, writeFile } from 'node:fs/promises';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { appBinary, appProcessChildren, invoke, makeHome, removeHome, startWindowManager, waitForPage } from './harness.mjs';
import {
  focusWindow,
  isRunning,
  mainWindow,
  pressKeys,
  sleep,
  startRecordedApp,
  startWatcher,
  waitFor,
  waitForEqual,
} from './desktop_support.mjs';

const run = promisify(execFile);

// Generous for a loaded machine; the app's own bound is about 5 s.
const quitLimit = 8000;
const suiteLimit = 420000;

const exitConfirmed = /INFO tolvek_quarn::commands::app: application exit confirmed$/gm;
const unconfirmed = /WARN tolvek_quarn::commands::app: quitting without the page's confirmation$/gm;
const count = (text, pattern) => (text.match(pattern) ?? []).length;
const notesDir = (home) => path.join(home, 'data', 'tolvek-quarn', 'notes');

// Waits for the recorded app to end; answers its exit code and how long that took.
async function exitOf(app, since) {
  const code = await waitFor(async () => {
    const value = await app.exitCode();
    return value === null ? null : { value };
  }, 'the app to exit', quitLimit + 4000);
  return { code: code.value, ms: Date.now() - since };
}

// The page's script never returns to its event loop: it answers nothing from now on.
async function hangPage(driver) {
  await driver.executeScript('setTimeout(() => { for (;;) {} }, 50);');
  await sleep(300);
}

// Ends the app's web process, as a crash does.
async function killPage(pid) {
  const children = await appProcessChildren(pid, 'WebKitWebProcess');
  assert.ok(children.length > 0, 'the web process was not found');
  for (const child of children) process.kill(child, 'SIGKILL');
  await sleep(500);
}

async function seedNotes(home, notes) {
  await mkdir(notesDir(home), { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  for (const [name, content, age] of notes) {
    const file = path.join(notesDir(home), name);
    await writeFile(file, content);
    await utimes(file, now - 1000 + age, now - 1000 + age);
  }
}

async function filesOnDisk(home) {
  const files = {};
  for (const name of (await readdir(notesDir(home))).sort()) files[name] = await readFile(path.join(notesDir(home), name), 'utf8');
  return files;
}

async function unlockVault(driver) {
  assert.deepEqual(await invoke(driver, 'initialize_vault', { password: 'correct horse battery' }), { ok: true, value: null });
  assert.deepEqual(await invoke(driver, 'add_secret', { name: 'api', path: 'svc', value: 'sk-live-secret' }), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await invoke(driver, 'is_vault_unlocked'), { ok: true, value: true });
}

describe('every quit ends the app within its bound', { timeout: suiteLimit }, () => {
  let manager;
  let watcher;
  before(async () => {
    manager = await startWindowManager();
    watcher = await startWatcher();
  });
  after(async () => {
    await watcher?.stop();
    await manager?.stop();
  });

  // What the page does before the quit; how the quit is asked for; whether the page itself confirms.
  const cases = [
    ['File > Exit from the menu by keys, page answering', null, 'menu', true],
    ['File > Exit from the menu by keys, page hung', hangPage, 'menu', false],
    ['tray Exit, page hung', hangPage, 'tray', false],
    ['SIGTERM, page gone', 'kill', 'SIGTERM', false],
    ['SIGINT, page hung', hangPage, 'SIGINT', false],
    ['SIGTERM twice, page hung', hangPage, 'SIGTERM twice', false],
  ];
  for (const [name, prepare, how, confirmed] of cases) {
    test(`${name}: the vault is locked and the process ends with code 0`, async () => {
      const home = await makeHome();
      const app = await startRecordedApp(home);
      try {
        await waitForPage(app.driver);
        const window = await mainWindow(app.pid);
        const item = how === 'tray' ? await watcher.itemOf(app.pid) : null;
        await unlockVault(app.driver);
        if (prepare === 'kill') await killPage(app.pid);
        else if (prepare) await prepare(app.driver);
        const since = Date.now();
        if (how === 'menu') {
          // A click on "File" in the menu bar (keys go to the page first, and a hung page never hands them
          // back); Up then takes the menu's last entry, "Exit Tolvek Quarn".
          await focusWindow(window);
          await run('xdotool', ['mousemove', '--window', window, '18', '10', 'click', '1']);
          await sleep(400);
          await pressKeys('Up', 'Return');
        } else if (how === 'tray') {
          const { Menu: menu } = await watcher.properties(item);
          await watcher.click(item, menu, 'Exit');
        } else if (how === 'SIGTERM twice') {
          process.kill(app.pid, 'SIGTERM');
          await sleep(300);
          process.kill(app.pid, 'SIGTERM');
        } else {
          process.kill(app.pid, how);
        }
        const { code, ms } = await exitOf(app, since);
        const log = await app.log();
        assert.equal(code, 0, log);
        assert.ok(ms < quitLimit, `took ${ms} ms`);
        // The insisting session does not wait the whole bound.
        if (how === 'SIGTERM twice') assert.ok(ms < 3000, `took ${ms} ms after the second SIGTERM`);
        // A page that is gone is not waited for at all.
        if (prepare === 'kill') assert.ok(ms < 2000, `took ${ms} ms with no page`);
        // The vault lock comes before this line (the unit tests hold that order).
        assert.equal(count(log, exitConfirmed), 1, log);
        assert.equal(count(log, unconfirmed), confirmed ? 0 : 1, log);
      } finally {
        // A hung page would hold the driver's last calls.
        if (isRunning(app.pid)) process.kill(app.pid, 'SIGKILL');
        await app.stop();
        await removeHome(home);
      }
    });
  }

  // A crash, a kill or a lost display gives the page no chance to save: what it holds must be on disk already.
  test('a text typed at the first start with no title, then SIGKILL: the text is on disk as "Untitled note"', async () => {
    const home = await makeHome();
    const app = await startRecordedApp(home);
    try {
      await waitForPage(app.driver);
      await focusWindow(await mainWindow(app.pid));
      await run('xdotool', ['type', '--delay', '40', 'a first thought']);
      await waitForEqual(
        () => app.driver.findElement(By.css('.text-textarea')).getAttribute('value'),
        'a first thought',
        'the keys in the editor',
      );
      await waitForEqual(
        () => filesOnDisk(home).catch(() => ({})),
        { 'temp_Untitled_note.md': '<!-- ephemeral -->\na first thought' },
        'the untitled text written',
      );
      assert.equal(await app.driver.findElement(By.css('.editor-title-input')).getAttribute('value'), '');
      process.kill(app.pid, 'SIGKILL');
      await exitOf(app, Date.now());
      assert.deepEqual(await filesOnDisk(home), { 'temp_Untitled_note.md': '<!-- ephemeral -->\na first thought' });
    } finally {
      if (isRunning(app.pid)) process.kill(app.pid, 'SIGKILL');
      await app.stop();
      await removeHome(home);
    }
  });

  // Started as a user starts it (no driver), typed into the moment its window shows: while the page is still on
  // its way and while its script loads, every key is kept, in order.
  test('keys typed the moment the window shows are all in the note on disk', async () => {
    const home = await makeHome();
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), NO_AT_BRIDGE: '1' };
    const app = spawn(appBinary, [], { env, stdio: 'ignore' });
    const ended = new Promise((resolve) => app.once('exit', resolve));
    try {
      // xdotool's search walks the window tree and fails outright when a window goes away under it: again then.
      await waitFor(
        () =>
          run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(app.pid)], { timeout: 20000 }).then(
            () => true,
            () => false,
          ),
        'the window shown',
        20000,
      );
      const text = 'typed at once, before the page was there';
      await run('xdotool', ['type', '--delay', '8', text]);
      await waitForEqual(
        () => filesOnDisk(home).catch(() => ({})),
        { 'temp_Untitled_note.md': `<!-- ephemeral -->\n${text}` },
        'every key written',
      );
    } finally {
      app.kill('SIGTERM');
      await ended;
      await removeHome(home);
    }
  });

  test('an edit refused for its title, then SIGTERM: the text is on disk and the app ends with code 0', async () => {
    const home = await makeHome();
    await seedNotes(home, [
      ['vault_Todo.md', 'todo text', 100],
      ['vault_Ideas.md', 'ideas text', 200],
    ]);
    const app = await startRecordedApp(home);
    try {
      const { driver } = app;
      await waitForPage(driver);
      await driver.findElement(By.xpath("//div[@class='tab-row']/button[normalize-space()='Saved']")).click();
      await driver.findElement(By.xpath("//span[@class='note-item-title' and text()='Todo']")).click();
      const text = await driver.findElement(By.css('.text-textarea'));
      await waitFor(async () => (await text.getAttribute('value')) === 'todo text', 'Todo to open');
      const title = await driver.findElement(By.css('.editor-title-input'));
      await title.sendKeys(Key.chord(Key.CONTROL, 'a'));
      await title.sendKeys(Key.BACK_SPACE);
      await title.sendKeys('Ideas');
      await text.sendKeys(Key.END, Key.ENTER, 'call the plumber');
      const feedback = async () => (await driver.findElements(By.css('.save-feedback-error'))).length > 0 &&
        (await driver.findElement(By.css('.save-feedback-error')).getText());
      await waitForEqual(feedback, 'Save failed: the title "Ideas" is already in use', 'the refusal');

      const since = Date.now();
      process.kill(app.pid, 'SIGTERM');
      const { code, ms } = await exitOf(app, since);
      const log = await app.log();
      assert.equal(code, 0, log);
      assert.ok(ms < quitLimit, `took ${ms} ms`);
      // The page confirmed the quit itself, once its edit was kept.
      assert.equal(count(log, unconfirmed), 0, log);
      assert.deepEqual(await filesOnDisk(home), {
        'vault_Ideas.md': 'ideas text',
        'vault_Ideas_2.md': 'todo text\ncall the plumber',
      });
    } finally {
      if (isRunning(app.pid)) process.kill(app.pid, 'SIGKILL');
      await app.stop();
      await removeHome(home);
    }
  });
});
