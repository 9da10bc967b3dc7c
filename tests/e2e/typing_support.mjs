// Real typing into a real window: a window manager, a note opened in the app (or a plain text area in the
// engine's own MiniBrowser), keys sent through the X server with xdotool and the characters the page holds.
import { execFile, spawn } from 'node:child_process';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { appBinary, startApp, waitForPage } from './harness.mjs';
import { focusWindow, mainWindow, sleep, waitFor } from './desktop_support.mjs';

export const run = promisify(execFile);
export const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Openbox on the test's display, as a user's desktop has a window manager (focus and stacking are its).
export async function startWindowManager() {
  const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await sleep(500);
  return { stop: () => manager.kill('SIGTERM') };
}

// Letters only, so that no key needs a modifier.
export function keysOf(count, from = 0) {
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  return Array.from({ length: count }, (_, i) => letters[(from + i) % letters.length]).join('');
}

// A Markdown text of about `bytes` bytes: headings, paragraphs and lists, as a long note has.
export function longNote(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const part =
      `## Section ${i}\n\nSome text for section ${i}, with *emphasis*, \`code\` and a [link](https://example.com/${i}).\n` +
      `- item one of ${i}\n- item two of ${i}\n\n`;
    parts.push(part);
    size += part.length;
  }
  return parts.join('').slice(0, bytes);
}

// Sends the keys to the focused window, one every `delayMs`; resolves when the last one has been sent.
export async function typeKeys(keys, delayMs) {
  await run('xdotool', ['type', '--delay', String(delayMs), keys]);
}

// The window of a program the driver started (its child running `program`).
async function childOf(driverPid, program) {
  return waitFor(async () => {
    for (const task of await readdir(`/proc/${driverPid}/task`).catch(() => [])) {
      const children = (await readFile(`/proc/${driverPid}/task/${task}/children`, 'utf8').catch(() => '')).trim();
      for (const child of children ? children.split(' ') : []) {
        const cmdline = await readFile(`/proc/${child}/cmdline`, 'utf8').catch(() => '');
        if (cmdline.split('\0')[0] === program) return Number(child);
      }
    }
    return null;
  }, `the child ${program} of the driver`);
}

// The app with one saved note `Typing` holding `text`, open in the editor in `view`, its window focused and
// the caret at the end of the text. Answers the app, its window and pid, and the note file's path.
export async function openTypingApp(home, text, { view = 'Edit', binary } = {}) {
  const notes = path.join(home, 'data', 'tolvek-quarn', 'notes');
  await mkdir(notes, { recursive: true });
  const file = path.join(notes, 'vault_Typing.md');
  await writeFile(file, text);
  const app = await startApp(home, binary ? { binary } : {});
  const { driver } = app;
  await waitForPage(driver);
  await waitFor(
    () => driver.executeScript("return document.querySelector('.editor-title-input')?.value === 'Typing';"),
    'the note to open',
    20000,
  );
  if (view !== 'Edit') {
    await driver.executeScript(
      `[...document.querySelectorAll('.view-modes button')].find((b) => b.textContent === arguments[0]).click();`,
      view,
    );
  }
  const pid = await childOf(app.driverPid, binary ?? appBinary);
  const window = await mainWindow(pid);
  await focusWindow(window);
  await caretAtEnd(app.driver, '.text-textarea');
  return { ...app, window, pid, file };
}

// MiniBrowser showing one plain text area styled as the app's editor, holding `text`: the engine's own cost
// of a key, the anchor the app's figures stand beside.
export async function openPlainTextArea(home, text, { styled = false, half = false } = {}) {
  const app = await startApp(home, { binary: miniBrowser });
  const { driver } = app;
  // The engine's own text area, as large as the editor's (`half`: as wide as Split's); `styled` gives it the
  // editor's font too.
  const font = styled ? "font-family:'JetBrains Mono',monospace;font-size:14px;line-height:1.6;" : '';
  const page = `<!doctype html><meta charset="utf-8"><style>html,body{margin:0;height:100%}
    textarea{box-sizing:border-box;width:${half ? 50 : 100}%;height:100%;resize:none;${font}}</style>
    <textarea></textarea>`;
  await driver.get(`data:text/html;charset=utf-8,${encodeURIComponent(page)}`);
  await driver.manage().window().setRect({ width: 1120, height: 700 });
  await driver.executeScript("document.querySelector('textarea').value = arguments[0];", text);
  const pid = await childOf(app.driverPid, miniBrowser);
  const window = await waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).catch(() => ({ stdout: '' }));
    return stdout.trim().split('\n').filter(Boolean).at(-1) ?? null;
  }, 'the MiniBrowser window');
  await focusWindow(window);
  await caretAtEnd(driver, 'textarea');
  return { ...app, window, pid };
}

// Focuses the field, puts the caret after its last character and answers its length.
export async function caretAtEnd(driver, selector) {
  return driver.executeScript(
    `const field = document.querySelector(arguments[0]);
     field.focus();
     field.setSelectionRange(field.value.length, field.value.length);
     field.scrollTop = field.scrollHeight;
     return field.value.length;`,
    selector,
  );
}

export async function lengthOf(driver, selector) {
  return driver.executeScript('return document.querySelector(arguments[0]).value.length;', selector);
}

// Types `count` keys at `delayMs` into the focused field; answers how many the field still lacked at the moment
// the last key was sent, and how long after that it took until it held them all.
export async function measureLag(driver, selector, count, delayMs) {
  const before = await lengthOf(driver, selector);
  await typeKeys(keysOf(count), delayMs);
  const sent = Date.now();
  const behind = count - ((await lengthOf(driver, selector)) - before);
  let shown = 0;
  await waitFor(async () => (shown = (await lengthOf(driver, selector)) - before) >= count, 'every key', 20000).catch(
    () => undefined,
  );
  return { behind, catchUpMs: Date.now() - sent, lost: count - shown };
}
