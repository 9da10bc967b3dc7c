// The desktop around the real binary: its X window, the summon shortcut, the tray item on the session bus,
// the menu's keys and the quit protocol, seen from outside the app as a desktop and a panel see it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { invoke, makeHome, removeHome, waitForPage } from './harness.mjs';
import {
  countPageEvent,
  focusWindow,
  holdKeyGrab,
  holdKeys,
  isRunning,
  isShown,
  mainWindow,
  pageEventCount,
  pressKeys,
  requestClose,
  sleep,
  startRecordedApp,
  startWatcher,
  waitFor,
  waitForEqual,
  waitShown,
} from './desktop_support.mjs';

// A start-up or a step that hangs fails the suite instead of holding the run.
const startLimit = 60000;
const suiteLimit = 180000;

const run = promisify(execFile);

const registeredLine = /INFO tolvek_quarn::window: registered global shortcut Alt\+Space$/;
const shortcutWarning = /WARN tolvek_quarn: failed to register global shortcut: .+$/;
const trayWarning = /WARN tolvek_quarn: failed to install system tray: .+$/;
const linesMatching = (text, pattern) => (text.match(new RegExp(pattern.source, 'gm')) ?? []).length;
const trayMenu = ['Show Tolvek Quarn', 'Hide Window', 'Exit'];

async function focusedWindow() {
  const { stdout } = await run('xdotool', ['getwindowfocus']).catch(() => ({ stdout: '' }));
  return stdout.trim();
}

// The key text of the sidebar's "Summon" hint.
const summonLabel = (driver) =>
  driver.findElement(By.xpath("//div[contains(@class,'hint-row')][span='Summon']/kbd")).getText();

async function noteNames(driver) {
  const listed = await invoke(driver, 'list_notes');
  assert.equal(listed.ok, true, JSON.stringify(listed));
  return listed.value.map((note) => note.filename).sort();
}

async function waitForExit(app) {
  return waitFor(async () => {
    const code = await app.exitCode();
    return code === null ? null : { code };
  }, 'the app to exit');
}

const exitConfirmed = /INFO tolvek_quarn::commands::app: application exit confirmed$/;

describe('the window, the tray and the summon shortcut', { timeout: suiteLimit }, () => {
  let watcher;
  let home;
  let app;
  let window;
  let item;

  before(async () => {
    // The panel is there first: the item registers as soon as it owns its name.
    watcher = await startWatcher();
    home = await makeHome();
    app = await startRecordedApp(home);
    await waitForPage(app.driver);
    window = await mainWindow(app.pid);
    item = await watcher.itemOf(app.pid);
  }, { timeout: startLimit });

  after(async () => {
    await app?.stop();
    await watcher?.stop();
    await removeHome(home);
  });

  test('the tray item shows its id, tooltip, icon and three-entry menu to the watcher', async () => {
    const properties = await watcher.properties(item);
    assert.deepEqual(
      { ...properties, IconSizes: properties.IconSizes.length > 0 },
      {
        Id: 'tolvek-quarn-tray',
        Title: 'Tolvek Quarn',
        IconName: 'com.tolvekstudio.tolvek-quarn',
        Status: 'Active',
        Category: 'ApplicationStatus',
        ItemIsMenu: false,
        Menu: properties.Menu,
        ToolTipTitle: 'Tolvek Quarn',
        IconSizes: true,
      },
    );
    for (const [width, height, bytes] of properties.IconSizes) assert.equal(bytes, width * height * 4);
    const entries = await watcher.menu(item, properties.Menu);
    assert.deepEqual(
      entries.map((entry) => [entry.label, entry.type, entry.enabled]),
      trayMenu.map((label) => [label, 'standard', true]),
    );
  });

  test('Alt+Space hides the window and shows it again with the keyboard focus', async () => {
    assert.equal(await isShown(window), true);
    await pressKeys('alt+space');
    await waitShown(window, false, 'Alt+Space to hide the window');
    await pressKeys('alt+space');
    await waitShown(window, true, 'Alt+Space to show the window');
    await waitFor(async () => (await focusedWindow()) === window, 'the shown window to take the focus');
    assert.equal(linesMatching(await app.log(), registeredLine), 1);
    assert.equal(await summonLabel(app.driver), 'Alt+Space');
  });

  test('Alt+Space held down until the keyboard repeats it toggles the window once', async () => {
    const seen = await holdKeys('alt+space', 1500, async () => {
      const states = [];
      await sleep(200);
      for (let i = 0; i < 12; i += 1) {
        states.push(await isShown(window));
        await sleep(100);
      }
      return states;
    });
    assert.deepEqual(seen, Array(seen.length).fill(false));
    await sleep(300);
    assert.equal(await isShown(window), false, 'the release has no effect');
    await pressKeys('alt+space');
    await waitShown(window, true, 'the next press to show the window');
  });

  test('tray clicks and menu entries show and hide the window', async () => {
    const properties = await watcher.properties(item);
    const steps = [
      ['Hide Window', () => watcher.click(item, properties.Menu, 'Hide Window'), false],
      ['Hide Window again', () => watcher.click(item, properties.Menu, 'Hide Window'), false],
      ['a right click', () => watcher.call(item, 'ContextMenu'), false],
      ['a middle click', () => watcher.call(item, 'SecondaryActivate'), false],
      ['a scroll', () => watcher.call(item, 'Scroll', [1, 'vertical'], '(is)'), false],
      ['Show Tolvek Quarn', () => watcher.click(item, properties.Menu, 'Show Tolvek Quarn'), true],
      ['Hide Window', () => watcher.click(item, properties.Menu, 'Hide Window'), false],
      ['a left click', () => watcher.call(item, 'Activate'), true],
    ];
    for (const [what, act, shown] of steps) {
      await act();
      // Give a wrong change the time to happen before believing that nothing changed.
      if ((await isShown(window)) === shown) await sleep(300);
      await waitShown(window, shown, `${what} to leave the window ${shown ? 'shown' : 'hidden'}`);
    }
  });

  test('calls with the wrong arguments are refused and change nothing', async () => {
    await assert.rejects(watcher.call(item, 'Activate', ['x'], '(s)'), /InvalidArgs|Type of message/);
    await assert.rejects(watcher.call(item, 'NoSuchMethod', [], null), /UnknownMethod|No such method/);
    await sleep(300);
    assert.equal(await isShown(window), true);
    assert.equal(isRunning(app.pid), true);
  });

  test('the page takes its own keys first, and the menu accelerators act on what it leaves', async () => {
    for (const event of ['menu-new-draft', 'menu-new-saved-note', 'menu-save']) await countPageEvent(app.driver, event);
    const before = await noteNames(app.driver);
    await focusWindow(window);
    await app.driver.findElement(By.css('.editor-title-input')).click();

    // Ctrl+N is the page's own key: one new draft, no menu event.
    await pressKeys('ctrl+n');
    const newDrafts = async () =>
      (await noteNames(app.driver)).filter((name) => !before.includes(name) && /^temp_Note_/.test(name));
    await waitFor(async () => (await newDrafts()).length > 0, 'Ctrl+N to create a draft');
    await sleep(300);
    assert.equal((await newDrafts()).length, 1, (await newDrafts()).join(' '));
    assert.equal(await pageEventCount(app.driver, 'menu-new-draft'), 0);

    // Ctrl+Shift+N is left to the menu: "New Saved Note" reaches the page as its event.
    await pressKeys('ctrl+shift+n');
    const today = new Date().toISOString().slice(0, 10);
    await waitFor(async () => (await noteNames(app.driver)).includes(`vault_Note_${today}.md`), 'the saved note');
    assert.equal(await pageEventCount(app.driver, 'menu-new-saved-note'), 1);
    assert.equal(
      await app.driver.findElement(By.css('.tab-row .tab-btn.active')).getText(),
      'Saved',
      'the new saved note opens on the Saved tab',
    );

    // The menu itself from the keyboard: F10 opens File, whose first entry is "New Scratchpad Draft".
    await sleep(1100); // drafts are named by the second
    const beforeMenu = await noteNames(app.driver);
    await pressKeys('F10');
    await sleep(300);
    await pressKeys('Down', 'Return');
    await waitFor(async () => (await pageEventCount(app.driver, 'menu-new-draft')) === 1, 'menu-new-draft');
    await waitFor(
      async () => (await noteNames(app.driver)).filter((name) => !beforeMenu.includes(name)).length === 1,
      'the menu to create a draft',
    );
    assert.equal(await pageEventCount(app.driver, 'menu-save'), 0);
  });

  test('Exit in the tray asks the page, which saves the open note and confirms: exit code 0', async () => {
    await sleep(1100); // drafts are named by the second
    const label = await app.driver.findElement(By.css('.editor-filename'));
    const opened = await label.getText();
    await app.driver.findElement(By.xpath("//button[normalize-space()='New Draft']")).click();
    await waitFor(async () => (await label.getText()) !== opened, 'the new draft to open');
    const title = await app.driver.findElement(By.css('.editor-title-input'));
    await title.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await title.sendKeys('Shopping');
    await app.driver.findElement(By.css('.text-textarea')).sendKeys('apples');
    const notes = path.join(home, 'data', 'tolvek-quarn', 'notes');
    const file = path.join(notes, 'temp_Shopping.md');
    const written = '<!-- ephemeral -->\napples';
    await waitForEqual(() => readFile(file, 'utf8').catch(() => readdir(notes)), written, 'the auto-save');
    // Changed behind the page's back: only the page's save on quitting puts its text back.
    await writeFile(file, 'changed on disk');

    const { Menu: menu } = await watcher.properties(item);
    await watcher.click(item, menu, 'Exit');
    assert.deepEqual(await waitForExit(app), { code: 0 });
    assert.equal(await readFile(file, 'utf8'), written);
    assert.equal(linesMatching(await app.log(), exitConfirmed), 1);
  });
});

describe('requests that end the app go through the page', { timeout: suiteLimit }, () => {
  const cases = [
    // The core hides the window at once; the page's close hook then saves and confirms.
    ['the window\'s close request', async (app, window) => {
      await requestClose(window);
      await waitShown(window, false, 'the close request to hide the window');
    }],
    ['Alt+F4, the accelerator of "Exit Tolvek Quarn"', async (app, window) => {
      await focusWindow(window);
      await pressKeys('alt+F4');
    }],
    // The run loop's exit requests (SIGTERM has its own test with the shell's).
    ['SIGINT', async (app) => process.kill(app.pid, 'SIGINT')],
    ['SIGHUP', async (app) => process.kill(app.pid, 'SIGHUP')],
  ];
  for (const [name, act] of cases) {
    test(`${name}: the page confirms and the process ends with code 0`, async () => {
      const home = await makeHome();
      const app = await startRecordedApp(home);
      try {
        await waitForPage(app.driver);
        const window = await mainWindow(app.pid);
        await act(app, window);
        assert.deepEqual(await waitForExit(app), { code: 0 });
        // Only confirm_quit writes this: the request was held back for the page, not obeyed at once.
        assert.equal(linesMatching(await app.log(), exitConfirmed), 1, await app.log());
      } finally {
        await app.stop();
        await removeHome(home);
      }
    });
  }
});

describe('set-up on a busy desktop', { timeout: suiteLimit }, () => {
  test('with Alt+Space held by another client: one warning, and a watcher that comes later gets a working tray', async () => {
    const grab = await holdKeyGrab('alt+space');
    const home = await makeHome();
    let app;
    let watcher;
    try {
      // No watcher yet: the panel starts after the app.
      app = await startRecordedApp(home);
      await waitForPage(app.driver);
      const window = await mainWindow(app.pid);
      await waitFor(async () => linesMatching(await app.log(), shortcutWarning) > 0, 'the shortcut warning');
      const log = await app.log();
      assert.equal(linesMatching(log, shortcutWarning), 1, log);
      assert.equal(linesMatching(log, registeredLine), 0, log);
      // The library's own warning stays off standard error; the page says that the key is unavailable.
      assert.doesNotMatch(log, /\*\* WARNING \*\*|Binding '/);
      await waitForEqual(() => summonLabel(app.driver), 'Alt+Space (unavailable)', 'the summon label');

      watcher = await startWatcher();
      const item = await watcher.itemOf(app.pid);
      const { Menu: menu } = await watcher.properties(item);
      await watcher.click(item, menu, 'Hide Window');
      await waitShown(window, false, 'the tray to hide the window');
      await watcher.click(item, menu, 'Show Tolvek Quarn');
      await waitShown(window, true, 'the tray to show the window');

      // Alt+Space belongs to the other client now.
      await focusWindow(window);
      await pressKeys('alt+space');
      await sleep(400);
      assert.equal(await isShown(window), true);

      // The menu still works.
      await countPageEvent(app.driver, 'menu-new-saved-note');
      await app.driver.findElement(By.css('.text-textarea')).click();
      await pressKeys('ctrl+shift+n');
      await waitFor(async () => (await pageEventCount(app.driver, 'menu-new-saved-note')) === 1, 'the menu event');

      // A panel that restarts meets the item again.
      await watcher.stop();
      watcher = await startWatcher();
      const again = await watcher.itemOf(app.pid);
      assert.equal((await watcher.properties(again)).Id, 'tolvek-quarn-tray');
    } finally {
      await app?.stop();
      await watcher?.stop();
      await grab.release();
      await removeHome(home);
    }
  });

  test('without a reachable session bus: one tray warning, and Alt+Space still shows and hides the window', async () => {
    const home = await makeHome();
    const app = await startRecordedApp(home, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${home}/no-bus` });
    try {
      await waitForPage(app.driver);
      const window = await mainWindow(app.pid);
      await waitFor(async () => linesMatching(await app.log(), trayWarning) > 0, 'the tray warning');
      const log = await app.log();
      assert.equal(linesMatching(log, trayWarning), 1, log);
      assert.equal(linesMatching(log, registeredLine), 1, log);
      await pressKeys('alt+space');
      await waitShown(window, false, 'Alt+Space to hide the window');
      await pressKeys('alt+space');
      await waitShown(window, true, 'Alt+Space to show the window');
    } finally {
      await app.stop();
      await removeHome(home);
    }
  });
});
