// Notes in the real window: what a user types, finds and deletes, checked against the files on disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { makeHome, removeHome, waitForPage } from './harness.mjs';
import {
  focusWindow,
  mainWindow,
  pressKeys,
  sleep,
  startRecordedApp,
  waitFor,
  waitForEqual,
} from './desktop_support.mjs';

// A start-up or a step that hangs fails the suite instead of holding the run.
const startLimit = 60000;
const suiteLimit = 180000;

const marker = '<!-- ephemeral -->';
const notesDir = (home) => path.join(home, 'data', 'tolvek-quarn', 'notes');
const settingsFile = (home) => path.join(home, 'data', 'com.tolvekstudio.tolvek-quarn', 'settings.json');

async function filesOnDisk(home) {
  const names = await readdir(notesDir(home)).catch(() => []);
  const files = {};
  for (const name of names.sort()) files[name] = await readFile(path.join(notesDir(home), name), 'utf8');
  return files;
}

async function rowTitles(driver) {
  return driver.executeScript(
    "return [...document.querySelectorAll('.note-list .note-item .note-item-title')].map((title) => title.textContent);",
  );
}

// Replaces a field's text as a user does: select all, delete, type. The driver lets go of Ctrl only at the end
// of a command, so each step is its own.
async function replaceText(field, text) {
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(Key.BACK_SPACE);
  if (text) await field.sendKeys(text);
}

async function clickTab(driver, label) {
  await driver.findElement(By.xpath(`//div[@class='tab-row']/button[normalize-space()='${label}']`)).click();
}

async function rowOf(driver, title) {
  return driver.findElement(
    By.xpath(`//div[contains(@class,'note-item')][.//span[@class='note-item-title' and text()='${title}']]`),
  );
}

// Three drafts put in the folder before the app starts, Gamma the newest.
const seeds = [
  ['temp_Alpha_plan.md', `${marker}\nbuy rope`, 100],
  ['temp_Beta.md', `${marker}\nfind the needle`, 200],
  ['temp_Gamma.md', `${marker}\nnothing here`, 300],
];

describe('notes in the real window', { timeout: suiteLimit }, () => {
  let home;
  let app;
  let window;

  before(async () => {
    home = await makeHome();
    await mkdir(notesDir(home), { recursive: true });
    const now = Math.floor(Date.now() / 1000);
    for (const [name, text, age] of seeds) {
      const file = path.join(notesDir(home), name);
      await writeFile(file, text);
      await utimes(file, now - 1000 + age, now - 1000 + age);
    }
    app = await startRecordedApp(home);
    await waitForPage(app.driver);
    window = await mainWindow(app.pid);
  }, { timeout: startLimit });

  after(async () => {
    await app?.stop();
    await removeHome(home);
  });

  test('the newest note opens at start, its marker line hidden', async () => {
    await waitForEqual(() => rowTitles(app.driver), ['Gamma', 'Beta', 'Alpha_plan'], 'the seeded drafts, newest first');
    const title = await app.driver.findElement(By.css('.editor-title-input'));
    assert.equal(await title.getAttribute('value'), 'Gamma');
    assert.equal(await app.driver.findElement(By.css('.text-textarea')).getAttribute('value'), 'nothing here');
    assert.equal(await app.driver.findElement(By.css('.editor-filename')).getText(), 'temp_Gamma.md');
  });

  test('typing writes a draft with its marker line; Ctrl+S saves it permanently and removes the draft', async () => {
    const seeded = Object.fromEntries(seeds.map(([name, text]) => [name, text]));
    await app.driver.findElement(By.xpath("//button[normalize-space()='New Draft']")).click();
    const title = await app.driver.findElement(By.css('.editor-title-input'));
    await waitFor(async () => /^Note_/.test(await title.getAttribute('value')), 'the new draft to open');
    const generated = `temp_${(await title.getAttribute('value')).replace(/[^\p{L}\p{N}_-]/gu, '_')}.md`;
    await replaceText(title, 'Groceries');
    const text = await app.driver.findElement(By.css('.text-textarea'));
    await text.click();
    await text.sendKeys('milk', Key.ENTER, 'eggs');

    // The rename removes the generated draft; the draft file carries the marker line.
    await waitForEqual(() => filesOnDisk(home), { ...seeded, 'temp_Groceries.md': `${marker}\nmilk\neggs` }, 'the auto-saved draft');
    assert.equal(generated in (await filesOnDisk(home)), false);
    assert.equal(await app.driver.findElement(By.css('.editor-filename')).getText(), 'temp_Groceries.md');

    // A real key press in the text area, through the window as a user's.
    await focusWindow(window);
    await pressKeys('ctrl+s');
    await waitForEqual(() => filesOnDisk(home), { ...seeded, 'vault_Groceries.md': 'milk\neggs' }, 'the promoted note');
    assert.equal(await app.driver.findElement(By.css('.save-feedback')).getText(), 'Saved');
    assert.equal(await app.driver.findElement(By.css('.editor-filename')).getText(), 'vault_Groceries.md');
    await waitForEqual(() => rowTitles(app.driver), ['Gamma', 'Beta', 'Alpha_plan'], 'the Scratchpad list without it');
    await clickTab(app.driver, 'Saved');
    await waitForEqual(() => rowTitles(app.driver), ['Groceries'], 'the Saved list with it');
    await clickTab(app.driver, 'Scratchpad');
  });

  test('search filters the list by title and by text, and clearing it shows every note again', async () => {
    const search = await app.driver.findElement(By.css('.search-input'));
    const cases = [
      ['ALPHA', ['Alpha_plan']],
      ['needle', ['Beta']],
      // A draft's listed text holds its marker line.
      ['ephemeral', ['Gamma', 'Beta', 'Alpha_plan']],
      ['no such words', []],
      ['', ['Gamma', 'Beta', 'Alpha_plan']],
    ];
    for (const [query, titles] of cases) {
      await replaceText(search, query);
      await waitForEqual(() => rowTitles(app.driver), titles, `the list for "${query}"`);
    }
    await replaceText(search, 'no such words');
    await waitForEqual(() => rowTitles(app.driver), [], 'an empty list');
    assert.equal(
      await app.driver.findElement(By.css('.note-list-empty')).getText(),
      'No notes found. Click New Draft to start writing.',
    );
    await replaceText(search, '');
    await waitForEqual(() => rowTitles(app.driver), ['Gamma', 'Beta', 'Alpha_plan'], 'every draft again');
  });

  test('clicking the open note while its save is pending keeps the newer text', async () => {
    await clickTab(app.driver, 'Saved');
    const text = await app.driver.findElement(By.css('.text-textarea'));
    await text.sendKeys(Key.END, Key.ENTER, 'bread');
    await (await rowOf(app.driver, 'Groceries')).click();
    await waitForEqual(
      async () => (await filesOnDisk(home))['vault_Groceries.md'],
      'milk\neggs\nbread',
      'the pending save written',
    );
    await sleep(500);
    assert.equal(await text.getAttribute('value'), 'milk\neggs\nbread');
    assert.equal((await filesOnDisk(home))['vault_Groceries.md'], 'milk\neggs\nbread');
    await clickTab(app.driver, 'Scratchpad');
  });

  test('delete removes the note and its file; deleting the open note opens the newest one left', async () => {
    const deleteRow = async (title) => {
      const row = await rowOf(app.driver, title);
      await app.driver.actions().move({ origin: row }).perform();
      await row.findElement(By.css('.delete-btn')).click();
    };
    const { 'temp_Beta.md': _gone, ...left } = Object.fromEntries(seeds.map(([name, text]) => [name, text]));

    // A row that is not the open note: the editor keeps the open one.
    await deleteRow('Beta');
    await waitForEqual(() => rowTitles(app.driver), ['Gamma', 'Alpha_plan'], 'the list without Beta');
    await waitForEqual(() => filesOnDisk(home), { ...left, 'vault_Groceries.md': 'milk\neggs\nbread' }, 'Beta gone from disk');
    const title = await app.driver.findElement(By.css('.editor-title-input'));
    assert.equal(await title.getAttribute('value'), 'Groceries');

    // The open note, within the auto-save's wait after an edit: the newest remaining note opens in its place,
    // and the pending save does not bring the deleted one back.
    await clickTab(app.driver, 'Saved');
    await app.driver.findElement(By.css('.text-textarea')).sendKeys(' and jam');
    await deleteRow('Groceries');
    await waitForEqual(() => filesOnDisk(home), left, 'Groceries gone from disk');
    await waitForEqual(() => rowTitles(app.driver), [], 'an empty Saved list');
    await waitFor(async () => (await title.getAttribute('value')) === 'Gamma', 'the newest note to open');
    await sleep(600);
    assert.deepEqual(await filesOnDisk(home), left);
  });
});

describe('the theme', { timeout: suiteLimit }, () => {
  test('the choice is kept in settings.json and applies again after a restart', async () => {
    const home = await makeHome();
    const theme = (driver) => driver.executeScript("return document.documentElement.getAttribute('data-theme');");
    const activeThemeButton = (driver) => driver.findElement(By.css('.theme-toggle-btn.active')).getText();
    try {
      const first = await startRecordedApp(home);
      try {
        await waitForPage(first.driver);
        assert.equal(await theme(first.driver), null, 'dark by default');
        await first.driver.findElement(By.xpath("//button[contains(@class,'theme-toggle-btn')][contains(.,'Light')]")).click();
        await waitFor(async () => (await theme(first.driver)) === 'light', 'the light theme');
        await waitFor(
          async () => JSON.parse((await readFile(settingsFile(home), 'utf8').catch(() => '{}')) || '{}')['tolvek-theme'] === 'light',
          'the choice in settings.json',
        );
      } finally {
        await first.stop();
      }

      const second = await startRecordedApp(home);
      try {
        await waitForPage(second.driver);
        await waitFor(async () => (await theme(second.driver)) === 'light', 'the light theme after the restart');
        assert.equal(await activeThemeButton(second.driver), '☀️ Light');
        await second.driver.findElement(By.xpath("//button[contains(@class,'theme-toggle-btn')][contains(.,'Dark')]")).click();
        await waitFor(async () => (await theme(second.driver)) === null, 'the dark theme again');
      } finally {
        await second.stop();
      }
      assert.equal(JSON.parse(await readFile(settingsFile(home), 'utf8'))['tolvek-theme'], 'dark');
    } finally {
      await removeHome(home);
    }
  });
});
