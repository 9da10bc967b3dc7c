// Key lag: 89 keys at 25 ms sent by xdotool, as a user's keyboard sends them, to the focused window: the app's
// editor with a small note and with a 100 KiB note, and a plain text area in a bare WebKitGTK window holding the same
// texts (the anchor). When the last key has been sent, the characters the text area holds are counted through a
// WebDriver session (the page's own state, which the next frame paints), then again until every key is in. Runs
// inside an X server with a window manager and a session bus: node bench/key_lag.mjs APP ANCHOR
import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { makeHome, removeHome, startApp, waitForPage } from '../tests/e2e/harness.mjs';
import { mainWindow, sleep, waitFor } from '../tests/e2e/desktop_support.mjs';

const run = promisify(execFile);
const [app, anchor] = process.argv.slice(2).map((file) => path.resolve(file));
const rounds = Number(process.env.LAG_ROUNDS ?? 3);
const keys = 'abcdefghijklmnopqrstuvwxyz'.repeat(4).slice(0, 89);

// 100 KiB of Markdown-ish lines, the size where the editor's own work per key shows.
const line = 'A line of a long note, with some words to wrap and a [link](https://example.com) in it.\n';
const texts = { small: 'A short note.\n', '100 KiB': line.repeat(Math.ceil(102400 / line.length)).slice(0, 102400) };

const field = (selector) => `document.querySelector(${JSON.stringify(selector)})`;

// Clicks into the text area as a user does and puts the caret at the end of its text.
async function clickInto(driver, window, selector) {
  const rect = await driver.executeScript(
    `const r = ${field(selector)}.getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2, inner: window.innerHeight };`,
  );
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window]);
  const height = Number(/HEIGHT=(\d+)/.exec(stdout)[1]);
  // The web view fills the window's bottom; a menu bar may stand above it.
  const top = height - rect.inner;
  await run('xdotool', ['windowactivate', '--sync', window]).catch(() => {});
  await run('xdotool', ['mousemove', '--window', window, String(Math.round(rect.x)), String(Math.round(rect.y + top)), 'click', '1']);
  await run('xdotool', ['mousemove', '--window', window, '1', '1']);
  await run('xdotool', ['key', 'ctrl+End']);
  await sleep(1000);
}

// One round: the keys, the count when the last was sent, and how long until all of them were in.
async function typeRound(driver, selector) {
  const length = () => driver.executeScript(`return ${field(selector)}.value.length;`);
  const before = await length();
  await run('xdotool', ['type', '--delay', '25', keys]);
  const sentAt = Date.now();
  const shown = (await length()) - before;
  let caughtUp = 0;
  for (let all = shown; all < keys.length; all = (await length()) - before) {
    if (Date.now() - sentAt > 20000) break;
    await sleep(20);
    caughtUp = Date.now() - sentAt;
  }
  await sleep(1500);
  return { behind: keys.length - shown, caughtUp };
}

async function measure(target, textName) {
  const home = await makeHome();
  try {
    if (target.seed) await target.seed(home, texts[textName]);
    const started = await startApp(home, { binary: target.binary });
    try {
      await waitForPage(started.driver).catch(() => {});
      const window = await target.window(started.driverPid);
      if (target.fill) await target.fill(started.driver, texts[textName]);
      await sleep(2000);
      await clickInto(started.driver, window, target.selector);
      const results = [];
      for (let i = 0; i < rounds; i += 1) results.push(await typeRound(started.driver, target.selector));
      return results;
    } finally {
      await started.stop();
    }
  } finally {
    await removeHome(home);
  }
}

const anchorTarget = {
  binary: anchor,
  selector: 'textarea',
  window: async (driverPid) => mainWindow(await childOf(driverPid, anchor), 'textarea anchor'),
  fill: (driver, text) => driver.executeScript(`${field('textarea')}.value = arguments[0];`, text),
};
const appTarget = {
  binary: app,
  selector: '.text-textarea',
  seed: async (home, text) => {
    const notes = path.join(home, 'data', 'tolvek-quarn', 'notes');
    await mkdir(notes, { recursive: true });
    await writeFile(path.join(notes, 'temp_Typing.md'), `<!-- ephemeral -->\n${text}`);
  },
  window: async (driverPid) => mainWindow(await childOf(driverPid, app)),
};

// The process a started driver launched: its child running `binary`.
async function childOf(driverPid, binary) {
  const { readdir, readFile } = await import('node:fs/promises');
  return waitFor(async () => {
    for (const entry of await readdir('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      const cmdline = await readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => '');
      if (cmdline.split('\0')[0] !== binary) continue;
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === driverPid) return Number(entry);
    }
    return null;
  }, `the process of ${binary}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (results) => ({
  behind: median(results.map((r) => r.behind)),
  caughtUp: median(results.map((r) => r.caughtUp)),
  each: results.map((r) => r.behind).join(' '),
});

console.log(`key lag: ${keys.length} keys at 25 ms by xdotool, characters behind when the last key was sent (median of ${rounds} rounds)`);
for (const [textName, aim] of [['small', 1.2], ['100 KiB', 1.5]]) {
  const plain = summary(await measure(anchorTarget, textName));
  const ours = summary(await measure(appTarget, textName));
  // Against an anchor that kept up, only keeping up too holds the aim.
  const ratio = plain.behind > 0 ? `${(ours.behind / plain.behind).toFixed(2)}x` : ours.behind === 0 ? '1.00x' : 'more than';
  const row = (name, s) =>
    `  ${name.padEnd(34)} ${String(s.behind).padStart(3)} behind (rounds: ${s.each}), all in ${String(s.caughtUp).padStart(5)} ms after the last key`;
  console.log(row(`plain text area, ${textName} text`, plain));
  console.log(`${row(`the app, ${textName} note`, ours)}   ${ratio} the anchor, aim <= ${aim}x`);
}
