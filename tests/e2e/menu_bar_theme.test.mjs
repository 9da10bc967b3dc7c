// The GTK menu bar above the page takes the page's theme, as the screen shows it: switched in the page, and
// as stored at the next start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { By, until } from 'selenium-webdriver';
import { makeHome, removeHome, startWindowManager, waitForPage } from './harness.mjs';
import { mainWindow, sleep, startRecordedApp } from './desktop_support.mjs';

const run = promisify(execFile);

// The menu bar's mean luminance (0 to 1) on screen: a strip of its background right of the menu titles,
// taken from a screenshot of the whole screen.
async function barLuminance(driver, window) {
  const { stdout } = await run('xwininfo', ['-id', window]);
  const value = (key) => Number(stdout.match(new RegExp(`${key}:\\s+(-?\\d+)`))[1]);
  const [left, top, width, height] = ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'].map(value);
  const barHeight = height - (await driver.executeScript('return window.innerHeight;'));
  assert.ok(barHeight >= 10, `a menu bar above the page (${barHeight} px)`);
  const strip = { x: left + Math.round(width * 0.6), y: top + 3, w: Math.round(width * 0.3), h: barHeight - 6 };
  const shot = await run('import', ['-window', 'root', '-crop', `${strip.w}x${strip.h}+${strip.x}+${strip.y}`,
    '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 64 << 20 });
  const pixels = shot.stdout;
  let sum = 0;
  for (let at = 0; at + 2 < pixels.length; at += 3) {
    sum += (0.2126 * pixels[at] + 0.7152 * pixels[at + 1] + 0.0722 * pixels[at + 2]) / 255;
  }
  return sum / (pixels.length / 3);
}

async function waitForBar(driver, window, light, what) {
  const deadline = Date.now() + 10000;
  let seen;
  for (;;) {
    seen = await barLuminance(driver, window);
    if (light ? seen > 0.8 : seen < 0.35) return;
    if (Date.now() > deadline) assert.fail(`${what}: the bar's luminance is ${seen.toFixed(2)}`);
    await sleep(100);
  }
}

const pageIsLight = (driver) => driver.executeScript("return document.documentElement.getAttribute('data-theme') === 'light';");

async function chooseTheme(driver, label) {
  const locator = By.xpath(`//button[contains(@class,'theme-toggle-btn')][contains(.,'${label}')]`);
  await (await driver.wait(until.elementLocated(locator), 10000)).click();
  await driver.wait(async () => (await driver.findElement(locator).getAttribute('class')).includes('active'), 5000);
}

describe('the menu bar takes the page theme', { timeout: 120000 }, () => {
  let manager;
  let home;
  before(async () => {
    manager = await startWindowManager();
    home = await makeHome();
  });
  after(async () => {
    await manager?.stop();
    if (home) await removeHome(home);
  });

  const withApp = async (body) => {
    const app = await startRecordedApp(home);
    try {
      await waitForPage(app.driver);
      await body(app.driver, await mainWindow(app.pid));
    } finally {
      await app.stop();
    }
  };

  test('light and dark follow the theme buttons; system follows what the page resolves', () =>
    withApp(async (driver, window) => {
      await waitForBar(driver, window, false, 'the default dark page');
      await chooseTheme(driver, 'Light');
      assert.equal(await pageIsLight(driver), true);
      await waitForBar(driver, window, true, 'after Light');
      await chooseTheme(driver, 'Dark');
      await waitForBar(driver, window, false, 'after Dark');
      await chooseTheme(driver, 'System');
      await waitForBar(driver, window, await pageIsLight(driver), 'after System');
      await chooseTheme(driver, 'Light');
      await waitForBar(driver, window, true, 'after Light again');
    }));

  test('at the next start the bar is light from the first look, before the page does anything', () =>
    withApp(async (driver, window) => {
      assert.ok((await barLuminance(driver, window)) > 0.8, 'light at once');
      assert.equal(await pageIsLight(driver), true);
    }));
});
