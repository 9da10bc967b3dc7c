// The desktop around the app for the end-to-end tests: a recorded app (its log and exit code), the X window it
// shows, real key presses, a StatusNotifierWatcher of our own and other X clients (desktop_peer.py).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmod, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { appBinary, appPid, startApp } from './harness.mjs';

const run = promisify(execFile);
// Debian's own Python, which has the GObject bindings (another python3 may come first on PATH).
const python = '/usr/bin/python3';
const peerScript = path.join(path.dirname(fileURLToPath(import.meta.url)), 'desktop_peer.py');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it answers something truthy; answers that value.
export async function waitFor(probe, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Waits until `read` answers a value deeply equal to `expected`; fails showing the last value seen.
export async function waitForEqual(read, expected, what, timeout = 10000) {
  let seen;
  try {
    await waitFor(async () => {
      seen = await read();
      return JSON.stringify(seen) === JSON.stringify(expected);
    }, what, timeout);
  } catch (error) {
    assert.deepEqual(seen, expected, error.message);
    throw error;
  }
}

// Starts the app through a wrapper that keeps its output in <home>/app.log and its exit code in
// <home>/exit-code. Answers the harness's { driver, stop } with the app's pid, log and exit code.
export async function startRecordedApp(home, env = {}) {
  const wrapper = path.join(home, 'recorded-app');
  const log = path.join(home, 'app.log');
  const codeFile = path.join(home, 'exit-code');
  const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  await writeFile(
    wrapper,
    `#!/bin/sh
${quote(appBinary)} "$@" >${quote(log)} 2>&1 &
child=$!
trap 'kill -TERM $child' TERM INT HUP
# wait returns early for a trapped signal: wait again until the app itself is gone.
while :; do wait $child; code=$?; kill -0 $child 2>/dev/null || break; done
echo $code >${quote(codeFile)}
`,
  );
  await chmod(wrapper, 0o755);
  const app = await startApp(home, { binary: wrapper, env: { NO_COLOR: '1', ...env } });
  const pid = await waitFor(() => appPid(home).catch(() => null), 'the app process');
  return {
    ...app,
    pid,
    log: () => readFile(log, 'utf8').catch(() => ''),
    // The exit code once the app has ended; null while it runs.
    exitCode: async () => {
      const text = await readFile(codeFile, 'utf8').catch(() => null);
      return text === null ? null : Number(text.trim());
    },
  };
}

export function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The app's main window as an X window id: the one titled "Tolvek Quarn" (GDK's hidden leader window carries
// the program's name, and xdotool matches names without regard to case), or another program's titled `title`.
export async function mainWindow(pid, title = 'Tolvek Quarn') {
  return waitFor(async () => {
    const { stdout } = await run('xdotool', ['search', '--pid', String(pid)]).catch(() => ({ stdout: '' }));
    for (const id of stdout.trim().split('\n').filter(Boolean)) {
      const info = await run('xwininfo', ['-id', id]).catch(() => ({ stdout: '' }));
      if (info.stdout.includes(`"${title}"`)) return id;
    }
    return null;
  }, `the window "${title}"`);
}

// Whether the X window is mapped and viewable (shown), as the X server sees it; a window that is gone is not.
export async function isShown(window) {
  const { stdout } = await run('xwininfo', ['-id', window]).catch(() => ({ stdout: '' }));
  return /Map State: IsViewable/.test(stdout);
}

export async function waitShown(window, shown, what) {
  await waitForEqual(() => isShown(window), shown, what);
}

// Real key presses through the X server (XTEST), to the window that has the keyboard focus.
export async function pressKeys(...combos) {
  await run('xdotool', ['key', '--delay', '50', ...combos]);
}

// Holds the keys down for `ms`, long enough for the keyboard to repeat them, then lets go; `during` runs
// meanwhile and its answer is returned.
export async function holdKeys(combo, ms, during = async () => undefined) {
  await run('xdotool', ['keydown', combo]);
  try {
    return await Promise.all([during(), sleep(ms)]).then(([value]) => value);
  } finally {
    await run('xdotool', ['keyup', combo]);
  }
}

// Gives the X keyboard focus to the window, as clicking into it would.
export async function focusWindow(window) {
  await run('xdotool', ['windowfocus', '--sync', window]);
}

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
export async function requestClose(window) {
  const { stdout } = await run(python, [peerScript, 'close', window]);
  if (!stdout.includes('"sent"')) throw new Error(`close request not sent: ${stdout}`);
}

// A close request made ready in advance; `send` makes it at once (within milliseconds of a key press).
export async function armClose(window) {
  const child = spawn(python, [peerScript, 'close-on-line', window], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const next = () => new Promise((resolve) => lines.once('line', resolve));
  const ready = await next();
  if (!ready.includes('"ready"')) throw new Error(`the close peer did not start: ${ready}`);
  return {
    send: async () => {
      const sent = next();
      child.stdin.write('close\n');
      const answer = await sent;
      if (!answer.includes('"sent"')) throw new Error(`close request not sent: ${answer}`);
    },
  };
}

// Another X client holding a key grab on the root window until `release`.
export async function holdKeyGrab(combo) {
  const child = spawn(python, [peerScript, 'grab', combo], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const [first] = await Promise.race([
    new Promise((resolve) => lines.once('line', (line) => resolve([line]))),
    new Promise((resolve) => child.once('exit', () => resolve(['exited']))),
  ]);
  if (!first.includes('"grabbed"')) throw new Error(`the grab of ${combo} failed: ${first}`);
  return {
    release: async () => {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// A StatusNotifierWatcher of our own on the session bus, as a panel runs one.
export async function startWatcher() {
  const child = spawn(python, [peerScript, 'watcher'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const registrations = [];
  const pending = new Map();
  let seq = 0;
  let ready;
  const readyPromise = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('exit', () => reject(new Error('the watcher ended before owning its name')));
  });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if (message.event === 'ready') ready();
    else if (message.event === 'registered') registrations.push(message);
    else if ('reply' in message) {
      const waiter = pending.get(message.reply);
      pending.delete(message.reply);
      if ('error' in message) waiter.reject(new Error(message.error));
      else waiter.resolve(message.value);
    }
  });
  const request = (body) =>
    new Promise((resolve, reject) => {
      seq += 1;
      pending.set(seq, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ ...body, seq })}\n`);
    });
  await readyPromise;
  return {
    registrations,
    // The first registration that came from the app's process, by the item's own bus name.
    itemOf: (pid) =>
      waitFor(
        () => registrations.find((entry) => entry.bus_name.startsWith(`org.kde.StatusNotifierItem-${pid}-`)),
        'the tray item to register',
      ),
    properties: (item) => request({ op: 'properties', bus_name: item.bus_name }),
    call: (item, method, args = [0, 0], signature = '(ii)') =>
      request({ op: 'call', bus_name: item.bus_name, method, args, signature }),
    menu: (item, menu) => request({ op: 'menu', bus_name: item.bus_name, menu }),
    click: (item, menu, label) => request({ op: 'click', bus_name: item.bus_name, menu, label }),
    stop: async () => {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// Counts one page event in the page, through the bridge's own listen, from 0; read it back with
// `pageEventCount`. Calling it again for the same event starts the count again.
export async function countPageEvent(driver, event) {
  await driver.executeAsyncScript(
    `const [event, done] = arguments;
     const bridge = window.__TOLVEK_INTERNALS__;
     window.__seenEvents = window.__seenEvents || {};
     const listening = event in window.__seenEvents;
     window.__seenEvents[event] = 0;
     if (listening) return done();
     const handler = bridge.transformCallback(() => { window.__seenEvents[event] += 1; });
     bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(() => done(), done);`,
    event,
  );
}

export async function pageEventCount(driver, event) {
  return driver.executeScript('return (window.__seenEvents || {})[arguments[0]] ?? null;', event);
}
