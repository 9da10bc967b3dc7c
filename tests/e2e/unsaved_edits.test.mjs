// An edit the core refuses, in the real window: typed with WebDriver keys, checked against the files on disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { makeHome, removeHome, startApp, waitForPage } from './harness.mjs';
import { waitFor, waitForEqual } from './desktop_support.mjs';

const notesDir = (home) => path.join(home, 'data', 'tolvek-quarn', 'notes');

async function filesOnDisk(home) {
  const files = {};
  for (const name of (await readdir(notesDir(home))).sort()) files[name] = await readFile(path.join(notesDir(home), name), 'utf8');
  return files;
}

// Ideas is the newest, so it opens at start; Todo is the note we edit.
const seeds = [
  ['vault_Todo.md', 'todo text', 100],
  ['vault_Ideas.md', 'ideas text', 200],
];

describe('an edit the core refuses is kept', { timeout: 180000 }, () => {
  let home;
  let app;
  let driver;

  const row = (title) =>
    driver.findElement(By.xpath(`//div[contains(@class,'note-item')][.//span[@class='note-item-title' and text()='${title}']]`));
  const title = () => driver.findElement(By.css('.editor-title-input'));
  const text = () => driver.findElement(By.css('.text-textarea'));
  const prompt = () => driver.findElements(By.xpath("//div[@role='dialog'][.//h3[text()='Unsaved changes']]"));
  const answer = async (label) => {
    const [dialog] = await prompt();
    await dialog.findElement(By.xpath(`.//button[normalize-space()='${label}']`)).click();
    await driver.wait(async () => (await prompt()).length === 0, 5000);
  };
  const feedback = async () => {
    const shown = await driver.findElements(By.css('.save-feedback'));
    if (shown.length === 0) return null;
    return { text: await shown[0].getText(), error: (await shown[0].getAttribute('class')).includes('save-feedback-error') };
  };
  // Select all, delete, type: separate commands, since the driver lets go of Ctrl only at the end of one.
  const replaceText = async (field, value) => {
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await field.sendKeys(Key.BACK_SPACE);
    if (value) await field.sendKeys(value);
  };

  before(async () => {
    home = await makeHome();
    await mkdir(notesDir(home), { recursive: true });
    const now = Math.floor(Date.now() / 1000);
    for (const [name, content, age] of seeds) {
      const file = path.join(notesDir(home), name);
      await writeFile(file, content);
      await utimes(file, now - 1000 + age, now - 1000 + age);
    }
    app = await startApp(home);
    driver = app.driver;
    await waitForPage(driver);
    await driver.wait(until.elementLocated(By.xpath("//div[@class='tab-row']/button[normalize-space()='Saved']")), 10000).click();
    await waitFor(async () => (await title().getAttribute('value')) === 'Ideas', 'the newest note to open');
  });

  after(async () => {
    await app?.stop();
    await removeHome(home);
  });

  test('a rename onto a taken title shows the reason, and another note does not take its place', async () => {
    await (await row('Todo')).click();
    await waitFor(async () => (await text().getAttribute('value')) === 'todo text', 'Todo to open');
    await replaceText(await title(), 'Ideas');
    await (await text()).sendKeys(Key.END, Key.ENTER, 'call the plumber');
    await waitForEqual(feedback, { text: 'Save failed: the title "Ideas" is already in use', error: true }, 'the error');
    // It stays, unlike the 1.5 s of a success.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.deepEqual(await feedback(), { text: 'Save failed: the title "Ideas" is already in use', error: true });

    await (await row('Ideas')).click();
    // The dialog fades in: WebDriver reads no text of it until it is shown.
    await waitFor(async () => {
      const shown = await prompt();
      return shown.length === 1 && /Save changes to Ideas before closing\?/.test(await shown[0].getText());
    }, 'the unsaved-changes prompt');
    assert.equal(await text().getAttribute('value'), 'todo text\ncall the plumber');
    assert.deepEqual(await filesOnDisk(home), { 'vault_Ideas.md': 'ideas text', 'vault_Todo.md': 'todo text' });

    // Cancel keeps the note open; a free title then writes the edit.
    await answer('Cancel');
    assert.equal(await text().getAttribute('value'), 'todo text\ncall the plumber');
    await replaceText(await title(), 'Someday');
    await waitForEqual(
      () => filesOnDisk(home),
      { 'vault_Ideas.md': 'ideas text', 'vault_Someday.md': 'todo text\ncall the plumber' },
      'the edit under its new title',
    );
    await waitFor(async () => (await feedback())?.text === 'Saved' || (await feedback()) === null, 'the error gone');
    await (await row('Ideas')).click();
    await waitFor(async () => (await text().getAttribute('value')) === 'ideas text', 'Ideas to open without asking');
    assert.equal((await prompt()).length, 0);
  });

  test('a cleared title asks too, and Save in the prompt writes the text as "Untitled note"', async () => {
    await replaceText(await title(), '');
    await (await text()).sendKeys(Key.END, ' and more');
    await waitForEqual(feedback, { text: 'Not saved: the title is empty', error: true }, 'the blank-title note');
    await (await row('Someday')).click();
    await driver.wait(async () => (await prompt()).length === 1, 5000);
    assert.equal(await text().getAttribute('value'), 'ideas text and more');
    await answer('Save');
    await waitFor(async () => (await text().getAttribute('value')) === 'todo text\ncall the plumber', 'Someday to open');
    assert.deepEqual(await filesOnDisk(home), {
      'vault_Someday.md': 'todo text\ncall the plumber',
      'vault_Untitled_note.md': 'ideas text and more',
    });
  });

  test('a second untitled note is saved as "Untitled note 2"', async () => {
    await driver.findElement(By.xpath("//button[normalize-space()='New Draft']")).click();
    await waitFor(async () => /^Note_/.test(await title().getAttribute('value')), 'the new draft');
    await replaceText(await title(), '');
    await (await text()).sendKeys('second without a title');
    await (await text()).sendKeys(Key.chord(Key.CONTROL, 's'));
    await waitFor(async () => (await title().getAttribute('value')) === 'Untitled note 2', 'the free name');
    await waitForEqual(
      async () => (await filesOnDisk(home))['vault_Untitled_note_2.md'],
      'second without a title',
      'the second untitled note',
    );
    assert.equal((await filesOnDisk(home))['vault_Untitled_note.md'], 'ideas text and more');
  });
});
