// Links in a note, reloads and history steps never take the app's page away, in the real window under a window
// manager with real clicks and keys; and the quit still works after them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { invoke, makeHome, removeHome, startWindowManager, waitForPage } from './harness.mjs';
import { focusWindow, mainWindow, pressKeys, sleep, startRecordedApp, waitFor } from './desktop_support.mjs';

const run = promisify(execFile);
const page = 'tolvek://localhost/index.html';

const note = [
  '# Links',
  '',
  '[release](/release-notes) [other](other-note.md) [index](/index.html) [down](#far-below) [site](https://example.com/quarn-link)',
  '',
  ...Array.from({ length: 120 }, (_, i) => `filler line ${i}\n`),
  '## Far Below',
  '',
  'the end',
].join('\n');

// Whether the document the test marked is still the one shown, and where it is.
const probe = `return {
  href: location.href,
  same: window.__sameDocument === true,
  scrolled: document.querySelector('.markdown-preview')?.scrollTop ?? -1,
};`;

describe('the page stays', { timeout: 180000 }, () => {
  let manager;
  let home;
  let app;
  let window;
  let handed;

  before(async () => {
    manager = await startWindowManager();
    home = await makeHome();
    handed = path.join(home, 'handed');
    const notes = path.join(home, 'data', 'tolvek-quarn', 'notes');
    await mkdir(notes, { recursive: true });
    await writeFile(path.join(notes, 'vault_Links.md'), note);
    // The desktop's handler of web addresses: it writes down what it was given and the environment it started with.
    const handler = path.join(home, 'browser.sh');
    await writeFile(handler, `#!/bin/sh\n{ printf '%s\\n' "$1"; env; } > "${handed}.part" && mv "${handed}.part" "${handed}"\n`, {
      mode: 0o755,
    });
    await mkdir(path.join(home, 'data', 'applications'), { recursive: true });
    await writeFile(
      path.join(home, 'data', 'applications', 'quarn-test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\nMimeType=x-scheme-handler/https;\n`,
    );
    await mkdir(path.join(home, '.config'), { recursive: true });
    await writeFile(
      path.join(home, '.config', 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=quarn-test-browser.desktop\n',
    );
    app = await startRecordedApp(home);
    await waitForPage(app.driver);
    window = await mainWindow(app.pid);
    await app.driver.findElement(By.xpath("//div[@class='tab-row']/button[normalize-space()='Saved']")).click();
    await app.driver.findElement(By.xpath("//span[@class='note-item-title' and text()='Links']")).click();
    await app.driver.findElement(By.xpath("//button[normalize-space()='Preview']")).click();
    await waitFor(
      () => app.driver.executeScript(
        "return !!document.querySelector('.markdown-preview-content')?.shadowRoot?.querySelector('a[href=\"#far-below\"]');",
      ),
      'the preview with its links',
    );
    await app.driver.executeScript('window.__sameDocument = true;');
  });

  after(async () => {
    await app?.stop();
    await manager?.stop();
    await removeHome(home);
  });

  // A real click (XTEST) on the preview's link, at its place in the window.
  async function clickLink(href) {
    const at = await app.driver.executeScript(
      `const link = document.querySelector('.markdown-preview-content').shadowRoot.querySelector('a[href="' + arguments[0] + '"]');
       link.scrollIntoView({ block: 'center' });
       const r = link.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2, inner: window.innerHeight };`,
      href,
    );
    await sleep(200);
    // The menu bar sits above the web view.
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window]);
    const height = Number(/HEIGHT=(\d+)/.exec(stdout)[1]);
    const top = height - at.inner;
    await focusWindow(window);
    await run('xdotool', ['mousemove', '--window', window, String(Math.round(at.x)), String(Math.round(top + at.y)), 'click', '1']);
    await sleep(700);
  }

  for (const href of ['/release-notes', 'other-note.md', '/index.html']) {
    test(`a click on [${href}] does nothing visible`, async () => {
      await clickLink(href);
      const seen = await app.driver.executeScript(probe);
      assert.deepEqual([seen.href, seen.same], [page, true]);
    });
  }

  test("a click on a web link opens it in the desktop's handler, started without the variables the app set for itself", async () => {
    await clickLink('https://example.com/quarn-link');
    const text = await waitFor(() => readFile(handed, 'utf8').catch(() => null), 'the handler to start', 8000);
    const [address, ...variables] = text.split('\n');
    assert.equal(address, 'https://example.com/quarn-link');
    const names = new Set(variables.map((line) => line.split('=')[0]));
    // The app sets these for its toolkit and engine only where the user's environment has none.
    for (const name of ['GDK_BACKEND', 'WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR']) {
      if (!(name in process.env)) assert.ok(!names.has(name), `the handler started with ${name}`);
    }
    assert.ok(names.has('DISPLAY'));
    const seen = await app.driver.executeScript(probe);
    assert.deepEqual([seen.href, seen.same], [page, true]);
  });

  test('a click on an #anchor scrolls the preview to it, and the page stays', async () => {
    await app.driver.executeScript("document.querySelector('.markdown-preview').scrollTop = 0;");
    await clickLink('#far-below');
    const seen = await app.driver.executeScript(probe);
    assert.equal(seen.same, true);
    assert.ok(seen.scrolled > 500, `scrolled to ${seen.scrolled}`);
  });

  test('F5, Alt+Left, and a script asking for a reload, another address or the history change nothing', async () => {
    await focusWindow(window);
    await pressKeys('F5');
    await pressKeys('alt+Left');
    await app.driver.executeScript('location.reload();');
    await sleep(300);
    await app.driver.executeScript("location.href = '/release-notes';");
    await sleep(300);
    await app.driver.executeScript("history.pushState({}, '', '/index.html?pushed'); history.go(-1);");
    await sleep(300);
    await app.driver.executeScript("location.assign('tolvek://localhost/index.html');");
    await sleep(700);
    const seen = await app.driver.executeScript(probe);
    assert.equal(seen.same, true);
    assert.match(seen.href, /^tolvek:\/\/localhost\/index\.html/);
  });

  test('the link opener refuses a mail link that attaches a file, and lets a plain one through to the desktop', async () => {
    for (const url of ['mailto:a@example.com?subject=x&Attach=/etc/passwd', 'MAILTO:a@example.com?attachment=%2Fetc%2Fshadow']) {
      assert.deepEqual(await invoke(app.driver, 'plugin:opener|open_url', { url }), {
        ok: false,
        error: `Not allowed to open url ${url}`,
      });
    }
    const plain = await invoke(app.driver, 'plugin:opener|open_url', { url: 'mailto:a@example.com?subject=hi' });
    assert.ok(plain.ok || !/^Not allowed/.test(plain.error), JSON.stringify(plain));
  });

  test('after all that, File > Exit still ends the app through the page, with code 0', async () => {
    await focusWindow(window);
    await pressKeys('F10');
    await sleep(300);
    await pressKeys('Up', 'Return');
    const code = await waitFor(async () => {
      const value = await app.exitCode();
      return value === null ? null : { value };
    }, 'the app to exit', 8000);
    assert.equal(code.value, 0);
    const log = await app.log();
    assert.match(log, /INFO tolvek_quarn::commands::app: application exit confirmed$/m);
    assert.doesNotMatch(log, /quitting without the page's confirmation/);
  });
});
