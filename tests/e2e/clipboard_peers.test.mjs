// Clipboard owners that hold their readers up, against the real app: one that sends its text one byte every
// 800 ms and one that never answers. The clipboard monitor reads them; copies from the page must not wait
// for that read, the window keeps answering, and a copied secret is still cleared after 30 s.
import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';
import { appBinary, appForSuite, invoke } from './harness.mjs';

const run = promisify(execFile);
const peerProgram = process.env.QUARN_CLIPBOARD_PEER ?? path.join(path.dirname(appBinary), 'clipboard_peer');

// Far below the twenty seconds the dripping owner takes to hand over its text.
const answerBoundMs = 2500;

// Starts the peer program on the display the app uses; answers once it owns CLIPBOARD.
async function startPeer(args) {
  const child = spawn(peerProgram, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of waiters.splice(0)) waiter();
  });
  const printed = async (line, limitMs) => {
    const deadline = Date.now() + limitMs;
    while (!lines.includes(line)) {
      if (Date.now() > deadline) throw new Error(`the peer did not print "${line}" (printed: ${lines.join(', ')})`);
      await new Promise((resolve) => {
        waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  };
  await printed('owner', 10000);
  return { child, printed };
}

async function clipboardText() {
  try {
    return (await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 })).stdout;
  } catch {
    return null;
  }
}

// Calls a command from the page and answers its outcome with the time it took, measured in the page.
async function timedInvoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     const start = performance.now();
     window.__TOLVEK_INTERNALS__.invoke(command, args).then(
       (value) => done({ result: { ok: true, value }, ms: performance.now() - start }),
       (error) => done({ result: { ok: false, error }, ms: performance.now() - start }));`,
    command,
    args,
  );
}

// The longest of a few script round trips from the test: each one goes through the app's main loop.
async function slowestRoundTrip(driver) {
  let slowest = 0;
  for (let i = 0; i < 5; i += 1) {
    const start = Date.now();
    assert.equal(await driver.executeScript('return 1 + 1;'), 2);
    slowest = Math.max(slowest, Date.now() - start);
  }
  return slowest;
}

async function waitFor(check, what, limitMs = 15000) {
  const deadline = Date.now() + limitMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const holders = [
  { name: 'an owner dripping one byte every 800 ms', args: ['drip', '800', 'twenty-five bytes of text'] },
  { name: 'an owner that never answers', args: ['silent'] },
];

describe('clipboard owners that hold their readers up', () => {
  const suite = appForSuite();
  let peer;
  afterEach(() => {
    peer?.child.kill('SIGKILL');
    peer = undefined;
  });

  for (const holder of holders) {
    test(`copy_text_to_clipboard answers at once while ${holder.name} holds the monitor's read`, async () => {
      const { driver } = suite.app;
      peer = await startPeer(holder.args);
      // The monitor sees the new owner within its slow poll and asks it for the text.
      await peer.printed('request UTF8_STRING', 10000);
      const text = `copied past ${holder.args[0]}`;
      const { result, ms } = await timedInvoke(driver, 'copy_text_to_clipboard', { text });
      assert.deepEqual(result, { ok: true, value: null });
      assert.ok(ms < answerBoundMs, `the copy took ${Math.round(ms)} ms`);
      assert.ok((await slowestRoundTrip(driver)) < answerBoundMs);
      assert.equal(await clipboardText(), text);
      await waitFor(async () => (await invoke(driver, 'get_clipboard_history')).value[0]?.text === text, 'the history');
    });
  }

  test('copy_secret_to_clipboard answers at once while a dripping owner holds a read, and 30 s later the value is gone', async () => {
    const { driver } = suite.app;
    assert.deepEqual(await invoke(driver, 'initialize_vault', { password: 'correct horse battery staple' }), {
      ok: true,
      value: null,
    });
    assert.equal((await invoke(driver, 'add_secret', { name: 'DRIP_KEY', path: 'e2e', value: 'sk-drip-4d2a' })).ok, true);
    peer = await startPeer(holders[0].args);
    await peer.printed('request UTF8_STRING', 10000);
    const copiedAt = Date.now();
    const { result, ms } = await timedInvoke(driver, 'copy_secret_to_clipboard', { index: 0 });
    assert.deepEqual(result, { ok: true, value: null });
    assert.ok(ms < answerBoundMs, `the copy took ${Math.round(ms)} ms`);
    assert.ok((await slowestRoundTrip(driver)) < answerBoundMs);
    assert.equal(await clipboardText(), 'sk-drip-4d2a');
    // Just before the clearing the value is still there; shortly after, the clipboard is empty.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, copiedAt + 27000 - Date.now())));
    assert.equal(await clipboardText(), 'sk-drip-4d2a');
    await waitFor(async () => (await clipboardText()) === null, 'the clearing', 10000);
    const history = (await invoke(driver, 'get_clipboard_history')).value;
    assert.ok(!history.some((entry) => entry.text === 'sk-drip-4d2a'), JSON.stringify(history));
  });
});
