// Real keys from the X server into the real binary under a window manager: every key lands in the field it was
// typed into, even when a click follows at once, and steady typing reaches the disk while it goes on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { makeHome, removeHome } from './harness.mjs';
import { sleep, waitFor } from './desktop_support.mjs';
import { keysOf, longNote, openTypingApp, run, startWindowManager, typeKeys } from './typing_support.mjs';

describe('typing', { timeout: 300000 }, () => {
  let manager;
  before(async () => {
    manager = await startWindowManager();
  });
  after(() => manager?.stop());

  // Clicks the title field with a real pointer, near its end.
  async function clickTitle(app) {
    const [x, y] = await app.driver.executeScript(
      `const r = document.querySelector('.editor-title-input').getBoundingClientRect();
       return [Math.round(r.right - 8), Math.round(r.top + r.height / 2 + outerHeight - innerHeight)];`,
    );
    await run('xdotool', ['mousemove', '--window', app.window, String(x), String(y), 'click', '1']);
  }

  for (const [size, text] of [
    ['a small note', 'A short note.\n'],
    ['a 100 KiB note', longNote(100 * 1024)],
  ]) {
    test(`keys typed into ${size} just before a click on the title all end in the editor`, async () => {
      const home = await makeHome();
      const app = await openTypingApp(home, text);
      try {
        const keys = keysOf(40);
        await typeKeys(keys, 25);
        await clickTitle(app);
        // Typed after the click: these belong to the title.
        await typeKeys('XY', 25);
        const read = () =>
          app.driver.executeScript(
            `return { text: document.querySelector('.text-textarea').value,
                      title: document.querySelector('.editor-title-input').value,
                      file: document.querySelector('.editor-filename').textContent };`,
          );
        let seen;
        await waitFor(
          async () => (seen = await read()).file === 'vault_TypingXY.md' && seen.text.length >= text.length + keys.length,
          'the keys and the renamed note',
          30000,
        ).catch(() => undefined);
        assert.equal(seen.text.slice(text.length - 10), (text + keys).slice(text.length - 10));
        assert.equal(seen.title, 'TypingXY');
        assert.equal(seen.file, 'vault_TypingXY.md');
        const renamed = app.file.replace('Typing', 'TypingXY');
        await waitFor(async () => (await readFile(renamed, 'utf8').catch(() => '')) === text + keys, 'the file', 20000);
      } finally {
        await app.stop();
        await removeHome(home);
      }
    });
  }

  test('typing steadily for 6 s is on disk while it goes on: a kill loses at most the last 2 s', async () => {
    const home = await makeHome();
    const app = await openTypingApp(home, 'Steady\n');
    try {
      // A key every 150 ms, never the 400 ms pause the debounce waits for; the time each one was sent.
      const keys = keysOf(40);
      const sent = [];
      const start = Date.now();
      for (let i = 0; i < keys.length; i++) {
        await sleep(start + i * 150 - Date.now());
        await run('xdotool', ['key', keys[i]]);
        sent.push(Date.now());
      }
      process.kill(app.pid, 'SIGKILL');
      const killed = Date.now();
      const onDisk = await readFile(app.file, 'utf8');
      assert.ok(onDisk.startsWith('Steady\n'), onDisk);
      const typed = onDisk.slice('Steady\n'.length);
      assert.ok(keys.startsWith(typed), `${JSON.stringify(typed)} is what was typed, in order`);
      // At risk: the last 2 s, and half a second more for the key to reach the page and the write to land.
      const safe = sent.filter((time) => time <= killed - 2500).length;
      assert.ok(safe >= 20, `the keys took ${killed - start} ms to send`);
      assert.ok(typed.length >= safe, `${typed.length} keys on disk, ${safe} were sent 2.5 s before the kill`);
    } finally {
      await app.stop();
      await removeHome(home);
    }
  });
});
