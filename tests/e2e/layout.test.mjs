// The page's layout in the real engine at the window's smallest and default sizes: line numbers beside the
// first rows of their lines, tooltips inside the window, the version label on one line, the secrets table inside its frame.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { countOf, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';
import { waitFor } from './desktop_support.mjs';

const sizes = [
  [960, 520],
  [1120, 640],
];
const lineCount = 2000;
const longName = 'PRODUCTION_STRIPE_RESTRICTED_KEY_EU_WEST_1'; // 42 characters
const longPath = 'payments-platform.billing-gateway.eu-west-1-production';

describe('layouts that hold', { timeout: 240000 }, () => {
  let home;
  let app;
  let driver;

  const byText = (text, tag = '*') => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
  const click = async (locator) => (await driver.wait(until.elementLocated(locator), 10000)).click();
  // The sizes are the page's: the window is taller by its menu bar.
  const resize = async ([width, height]) => {
    const bar = await driver.executeScript('return outerHeight - innerHeight;');
    await driver.manage().window().setRect({ width, height: height + bar });
    await waitFor(
      () => driver.executeScript(`return innerWidth === ${width} && innerHeight === ${height};`),
      `the page at ${width}x${height}`,
    );
  };
  const setTheme = async (label) => click(By.xpath(`//button[contains(@class,'theme-toggle-btn')][contains(.,'${label}')]`));

  before(async () => {
    home = await makeHome();
    const notes = path.join(home, 'data', 'tolvek-quarn', 'notes');
    await mkdir(notes, { recursive: true });
    // Every seventh line wraps: words, or one long word the text area breaks anywhere.
    const long = (i) => (i % 14 === 6 ? 'w'.repeat(260) : `line ${i + 1} `.repeat(30));
    const lines = Array.from({ length: lineCount }, (_, i) => (i % 7 === 6 ? long(i) : `line ${i + 1}`));
    await writeFile(path.join(notes, 'vault_Long.md'), lines.join('\n'));
    app = await startApp(home);
    driver = app.driver;
    await waitForPage(driver);
    await waitFor(
      () => driver.executeScript("return document.querySelector('.editor-title-input')?.value === 'Long';"),
      'the long note to open',
    );
  });

  after(async () => {
    await app?.stop();
    await removeHome(home);
  });

  test('each line number sits beside the first row of its line, wrapped or not, to the last of 2,000', async () => {
    if ((await driver.findElements(By.css('.line-numbers-gutter'))).length === 0) await click(byText('# Lines', 'button'));
    for (const fontSize of ['', '18px']) {
      for (const size of sizes) {
        await resize(size);
        await driver.executeScript(
          `document.querySelector('.text-textarea').style.fontSize = arguments[0]; dispatchEvent(new Event('resize'));`,
          fontSize,
        );
        await waitFor(() => driver.executeScript("return document.querySelectorAll('.line-number').length;"), 'the gutter');
        for (const where of ['start', 'middle', 'end']) {
          const seen = await driver.executeAsyncScript(
            `const [where, done] = arguments;
             const area = document.querySelector('.text-textarea');
             area.scrollTop = where === 'start' ? 0 : where === 'middle' ? area.scrollHeight / 2 : area.scrollHeight;
             requestAnimationFrame(() => requestAnimationFrame(() => {
               const style = getComputedStyle(area);
               const box = area.getBoundingClientRect();
               const inset = parseFloat(style.paddingTop) + parseFloat(style.borderTopWidth);
               // Where line n starts, as the engine wraps it: on a copy of the text area as wide as it, the growth
               // of the content height when the lines before n come before one row of text.
               const copy = area.cloneNode();
               copy.style.height = '60px';
               copy.style.width = box.width + 'px';
               copy.style.flex = 'none';
               area.parentElement.appendChild(copy);
               const lines = area.value.split('\\n');
               const rowsHeight = (n) => {
                 copy.value = [...lines.slice(0, n - 1), 'x'].join('\\n');
                 return copy.scrollHeight;
               };
               const one = rowsHeight(1);
               const first = box.top + inset - area.scrollTop;
               const rows = [...document.querySelectorAll('.line-number')]
                 .map((row) => [Number(row.textContent), row.getBoundingClientRect()])
                 .filter(([, r]) => r.top >= box.top && r.bottom <= box.bottom)
                 .map(([n, r]) => [n, r.top - (first + rowsHeight(n) - one), lines[n - 1].length]);
               copy.remove();
               done({ rows, lines: lines.length });
             }));`,
            where,
          );
          const at = `${size.join('x')}, ${fontSize || '14px'}, at the ${where}`;
          assert.equal(seen.lines, lineCount);
          assert.ok(seen.rows.length > 5, `rows in view ${at}`);
          assert.ok(seen.rows.some(([, , length]) => length > 200), `a wrapped line in view ${at}`);
          seen.rows.forEach(([line], i) => assert.equal(line, seen.rows[0][0] + i, `numbers one after another ${at}`));
          if (where === 'end') assert.equal(seen.rows.at(-1)[0], lineCount, 'the last line in view at the end');
          for (const [line, offset] of seen.rows) {
            assert.ok(Math.abs(offset) <= 1, `line ${line} ${at} is ${offset.toFixed(2)} px off its first row`);
          }
        }
      }
    }
    await driver.executeScript("document.querySelector('.text-textarea').style.fontSize = ''; dispatchEvent(new Event('resize'));");
  });

  test('the version label stays on one line beside the brand', async () => {
    for (const size of sizes) {
      await resize(size);
      const label = await driver.executeScript(`
        const label = document.querySelector('.version-label');
        const brand = document.querySelector('.brand');
        const l = label.getBoundingClientRect();
        const b = brand.getBoundingClientRect();
        return { text: label.textContent, height: l.height, lineHeight: parseFloat(getComputedStyle(label).fontSize) * 2,
                 cut: label.scrollWidth > label.clientWidth, beside: l.left >= b.right && l.top < b.bottom };`);
      assert.match(label.text, /^v\d/);
      assert.ok(label.height < label.lineHeight, `one line at ${size.join('x')}: ${label.height} px`);
      assert.equal(label.cut, false, `"${label.text}" shown whole`);
      assert.equal(label.beside, true);
    }
  });

  test('every tooltip stays inside the window, at both sizes and in both themes', async () => {
    const tips = [
      ['the first tab, at the left edge', "//div[@class='tab-row']/button[1]"],
      ['the first theme button, at the bottom left', "//button[contains(@class,'theme-toggle-btn')][1]"],
      ['New Draft, at the right edge', "//button[normalize-space()='New Draft']"],
      ['the kind switch', "//div[contains(@class,'toolbar-actions')]/button[contains(@class,'action-btn')][last()-1]"],
      ['the filter switch', "//label[contains(@class,'filter-switch')]"],
    ];
    for (const theme of ['Light', 'Dark']) {
      await setTheme(theme);
      for (const size of sizes) {
        await resize(size);
        for (const [what, xpath] of tips) {
          const element = await driver.findElement(By.xpath(xpath));
          const tip = await element.getAttribute('data-tooltip');
          await driver.actions().move({ origin: element }).perform();
          const rect = await driver.wait(
            () =>
              driver.executeScript(`
                const bubble = document.querySelector('.tooltip-bubble.tooltip-bubble-placed');
                if (!bubble) return null;
                const r = bubble.getBoundingClientRect();
                return { text: bubble.textContent, left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                         width: innerWidth, height: innerHeight };`),
            5000,
            `the tip of ${what}`,
          );
          assert.equal(rect.text, tip);
          const inside = rect.left >= 0 && rect.top >= 0 && rect.right <= rect.width && rect.bottom <= rect.height;
          assert.ok(inside, `${what} at ${size.join('x')}: ${JSON.stringify(rect)}`);
          await driver.actions().move({ x: 400, y: 300 }).perform();
        }
      }
    }
  });

  test('the secrets table with long names stays inside its frame, its actions column whole', async () => {
    await click(byText('Secrets', 'button'));
    const password = await driver.wait(until.elementLocated(By.css('.vault-password-input')), 10000);
    await password.sendKeys('correct horse battery', Key.ENTER);
    await driver.wait(until.elementLocated(byText('Kestrine Credentials Registry')), 20000);
    for (const [name, where, value] of [
      [longName, longPath, 'sk-live-0000'],
      ['OPENAI_KEY', 'billing', 'sk-e2e-7f3a9c'],
    ]) {
      await click(byText('+ Add Secret Key', 'button'));
      const fields = [
        ['Key Name (e.g. OPENAI_KEY)', name],
        ['Project Mapping Path (Optional)', where],
        ['Secret Value / API Token', value],
      ];
      for (const [placeholder, text] of fields) {
        const field = await driver.findElement(By.css(`input[placeholder="${placeholder}"]`));
        await field.clear();
        await field.sendKeys(text);
      }
      await click(byText('Save Securely', 'button'));
      await driver.wait(async () => (await countOf(driver, By.css('.vault-add-form'))) === 0, 10000);
    }
    await driver.wait(async () => (await driver.findElements(By.css('td.key-mask'))).length === 2, 10000);
    for (const size of sizes) {
      await resize(size);
      const layout = await driver.executeScript(`
        const frame = document.querySelector('.vault-table-frame');
        const table = document.querySelector('.vault-table');
        const actionsHead = document.querySelector('.vault-table th.vault-actions-col');
        const cells = [...table.querySelectorAll('td')];
        return {
          table: table.getBoundingClientRect().width,
          frame: frame.clientWidth,
          sideways: frame.scrollWidth > frame.clientWidth,
          actions: actionsHead.getBoundingClientRect().width,
          notCells: cells.filter((c) => getComputedStyle(c).display !== 'table-cell').length,
          overflowing: cells.filter((c) => c.scrollWidth > c.clientWidth + 1).map((c) => c.textContent),
          buttonsCut: [...table.querySelectorAll('.vault-row-actions button')].filter((b) => b.scrollWidth > b.clientWidth + 1 ||
            b.getBoundingClientRect().right > b.closest('td').getBoundingClientRect().right + 0.5).length,
        };`);
      const at = size.join('x');
      assert.ok(layout.table <= layout.frame, `table ${layout.table} px in a ${layout.frame} px frame at ${at}`);
      assert.equal(layout.sideways, false, `no sideways scroll at ${at}`);
      assert.ok(Math.abs(layout.actions - 120) <= 1, `actions column ${layout.actions} px at ${at}`);
      assert.equal(layout.notCells, 0);
      assert.deepEqual(layout.overflowing, [], `cells whose text runs out at ${at}`);
      assert.equal(layout.buttonsCut, 0, `row buttons whole at ${at}`);
    }
  });
});
