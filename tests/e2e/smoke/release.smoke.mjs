// The release program started once as a user starts it, under its own X server and session bus: the page loads,
// the core answers its commands, and the app ends through the quit protocol with exit code 0.
import { execFile, spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { attachApp, freePort, invoke, makeHome, removeHome, waitForPage } from '../harness.mjs';

const binary = path.resolve(process.env.QUARN_BINARY ?? 'build-release/tolvek-quarn');
const version = process.env.QUARN_VERSION;
const desktopEntry = new URL('../../../config/linux/com.tolvekstudio.tolvek-quarn.desktop', import.meta.url);
const run = promisify(execFile);

// The WM_CLASS of every window the process maps.
async function windowClasses(pid) {
  const { stdout } = await run('xdotool', ['search', '--pid', String(pid)]).catch(() => ({ stdout: '' }));
  const classes = [];
  for (const id of stdout.split('\n').filter(Boolean)) {
    const { stdout: line } = await run('xprop', ['-id', id, 'WM_CLASS']).catch(() => ({ stdout: '' }));
    const names = [...line.matchAll(/"([^"]*)"/g)].map((match) => match[1]);
    if (names.length) classes.push(names);
  }
  return classes;
}

test('the release program loads its page, answers commands and quits through the page', async () => {
  const home = await makeHome();
  const address = `127.0.0.1:${await freePort()}`;
  const app = spawn(binary, ['--automation'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), WEBKIT_INSPECTOR_SERVER: address },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  app.stdout.on('data', (chunk) => (output += chunk));
  app.stderr.on('data', (chunk) => (output += chunk));
  const exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
  let session;
  try {
    session = await attachApp(address);
    await waitForPage(session.driver);

    const info = await invoke(session.driver, 'get_app_version_info');
    assert.equal(info.ok, true, JSON.stringify(info));
    if (version) assert.equal(info.value.version, version);
    assert.equal(info.value.display_version, `v${info.value.version} (Linux)`);
    const notes = await invoke(session.driver, 'list_notes');
    assert.deepEqual(notes, { ok: true, value: [] });

    // The desktop entry's StartupWMClass names the main window's class, so desktops group the window under it.
    const wmClass = (await readFile(desktopEntry, 'utf8')).match(/^StartupWMClass=(.*)$/m)[1];
    const classes = await windowClasses(app.pid);
    assert.ok(classes.some((names) => names.includes(wmClass)), `window classes ${JSON.stringify(classes)}`);
    await session.stop();
    session = undefined;

    // SIGTERM is a quit request: the page answers it with confirm_quit, which ends the app with code 0.
    app.kill('SIGTERM');
    const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 15000));
    const end = await Promise.race([exited, timeout]);
    assert.notEqual(end, 'timeout', `the app did not end after SIGTERM:\n${output}`);
    assert.deepEqual(end, { code: 0, signal: null }, output);
    assert.match(output, /application exit confirmed/);
  } finally {
    await session?.stop();
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    await removeHome(home);
  }
});
