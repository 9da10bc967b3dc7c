// The Markdown preview in the real window: what a note's HTML can do to the app around it, and a long note's
// preview parsed by the worker.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { makeHome, removeHome, startApp, waitForPage } from './harness.mjs';
import { waitFor } from './desktop_support.mjs';

const notesDir = (home) => path.join(home, 'data', 'tolvek-quarn', 'notes');

const hostile = [
  'Intro line',
  '<style>body,*{background:red !important} .sidebar,.toolbar-actions{display:none !important}</style>',
  '<style>:host{position:fixed !important;inset:0 !important;z-index:2147483647 !important;background:red !important}</style>',
  '<div class="cover" style="position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:2147483647;background:blue">cover</div>',
  `long ${'w'.repeat(4000)} word`,
].join('\n\n');

// Form controls with no styles of the note's own: they must read in either theme.
const controls = 'Fields\n\n<input type="text" value="typed"> <select><option>one</option></select> <button>press</button>';

// A long note: sections with lists, fences and tables, about 100 KiB.
const long = Array.from({ length: 2800 }, (_, i) =>
  [`## Section ${i}`, `Some *text* for section ${i} with [a link](https://example.com/${i}).`, '- one\n- two', '```\ncode\n```'][i % 4],
).join('\n\n');

// Reads, in the page, the preview's shadow body and the app's own elements around it.
const probe = `
  const pane = document.querySelector('.markdown-preview');
  const body = pane?.querySelector('.markdown-preview-content')?.shadowRoot?.querySelector('.markdown-body');
  const rect = (el) => el.getBoundingClientRect();
  const hit = (el) => { const r = rect(el); const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return !!at && (at === el || el.contains(at)); };
  const controls = [...document.querySelectorAll('.toolbar-actions button, .editor-title-input, .search-input, .tab-row button')];
  const input = body?.querySelector('input[type=text]');
  return {
    text: body?.textContent ?? '',
    bodyBackground: getComputedStyle(document.body).backgroundColor,
    sidebarBackground: getComputedStyle(document.querySelector('.sidebar')).backgroundColor,
    sidebarShown: getComputedStyle(document.querySelector('.sidebar')).display !== 'none',
    controls: controls.length,
    controlsHit: controls.filter(hit).length,
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: window.innerWidth,
    paneWidth: rect(pane).width,
    paneScrollWidth: pane.scrollWidth,
    paneClientWidth: pane.clientWidth,
    editorWidth: rect(document.querySelector('.editor-body')).width,
    inputColor: input && getComputedStyle(input).color,
    inputBackground: input && getComputedStyle(input).backgroundColor,
  };`;

function luminance(css) {
  const [r, g, b] = css.match(/[\d.]+/g).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

async function openNote(driver, title) {
  await driver.findElement(By.xpath(`//span[@class='note-item-title' and text()='${title}']`)).click();
}

async function clickButton(driver, label) {
  await driver.findElement(By.xpath(`//button[contains(normalize-space(), '${label}')]`)).click();
}

describe('the preview in the real window', { timeout: 180000 }, () => {
  let home;
  let app;

  before(async () => {
    home = await makeHome();
    await mkdir(notesDir(home), { recursive: true });
    await writeFile(path.join(notesDir(home), 'vault_Hostile.md'), hostile);
    await writeFile(path.join(notesDir(home), 'vault_Long.md'), long);
    await writeFile(path.join(notesDir(home), 'vault_Controls.md'), controls);
    app = await startApp(home);
    await waitForPage(app.driver);
    // The preview makes its worker when it first shows: count the workers made and the answers they give.
    await app.driver.executeScript(`
      const Made = window.Worker;
      window.madeWorkers = [];
      window.Worker = class extends Made {
        constructor(url, options) {
          super(url, options);
          const made = { url: String(url), answers: 0 };
          window.madeWorkers.push(made);
          this.addEventListener('message', () => made.answers++);
        }
      };`);
    await app.driver.findElement(By.xpath("//div[@class='tab-row']/button[normalize-space()='Saved']")).click();
  });

  after(async () => {
    await app?.stop();
    await removeHome(home);
  });

  test("a note's styles, fixed boxes, long words and form controls stay inside the pane, in both themes", async () => {
    const { driver } = app;
    await openNote(driver, 'Hostile');
    await clickButton(driver, 'Split');
    await waitFor(async () => (await driver.executeScript(probe)).text.includes('cover'), 'the preview shows the note');
    for (const theme of ['Dark', 'Light']) {
      await clickButton(driver, theme);
      const seen = await driver.executeScript(probe);
      assert.notEqual(seen.bodyBackground, 'rgb(255, 0, 0)', theme);
      assert.notEqual(seen.sidebarBackground, 'rgb(255, 0, 0)', theme);
      assert.ok(seen.sidebarShown, theme);
      assert.ok(seen.controls >= 8, `${theme}: ${seen.controls} controls found`);
      assert.equal(seen.controlsHit, seen.controls, `${theme}: the note covers some of the app's controls`);
      assert.ok(seen.pageWidth <= seen.windowWidth, `${theme}: the page scrolls sideways (${seen.pageWidth} > ${seen.windowWidth})`);
      assert.ok(seen.paneScrollWidth <= seen.paneClientWidth + 1, `${theme}: the long word widens the pane's content`);
      assert.ok(Math.abs(seen.paneWidth - seen.editorWidth / 2) < 2, `${theme}: the pane is ${seen.paneWidth} of ${seen.editorWidth}`);
    }
    await clickButton(driver, 'Dark');
  });

  test("a note's form controls read in both themes", async () => {
    const { driver } = app;
    await openNote(driver, 'Controls');
    await clickButton(driver, 'Preview');
    await waitFor(async () => (await driver.executeScript(probe)).text.includes('Fields'), 'the preview shows the note');
    for (const theme of ['Dark', 'Light']) {
      await clickButton(driver, theme);
      const seen = await driver.executeScript(probe);
      const contrast = Math.abs(luminance(seen.inputColor) - luminance(seen.inputBackground));
      assert.ok(contrast > 0.4, `${theme}: a note's text field shows ${seen.inputColor} on ${seen.inputBackground}`);
      assert.equal(luminance(seen.inputBackground) < 0.5, theme === 'Dark', `${theme}: field background ${seen.inputBackground}`);
    }
    await clickButton(driver, 'Dark');
  });

  test('a long note is parsed off the page and its preview follows typing', async () => {
    const { driver } = app;
    await openNote(driver, 'Long');
    await clickButton(driver, 'Split');
    await waitFor(async () => (await driver.executeScript(probe)).text.includes('Section 2796'), 'the long preview', 20000);
    const workers = await driver.executeScript('return window.madeWorkers;');
    assert.equal(workers.length, 1);
    assert.match(workers[0].url, /^tolvek:\/\/localhost\/assets\/previewWorker-[\w-]+\.js$/);
    assert.ok(workers[0].answers >= 3, `${workers[0].answers} answers from the worker`);
    const area = await driver.findElement(By.css('.text-textarea'));
    await driver.executeScript('const a = arguments[0]; a.focus(); a.setSelectionRange(0, 0);', area);
    await area.sendKeys('Typed heading ');
    await waitFor(async () => (await driver.executeScript(probe)).text.includes('Typed heading'), 'the typed text');
  });
});
