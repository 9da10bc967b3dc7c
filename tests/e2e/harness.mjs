// Starts the real binary under WebKitWebDriver and talks to its page. Each app gets its own driver, port and
// data folder, so the tests leave nothing behind.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { WebDriver } from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

const binary = path.resolve(process.env.QUARN_BINARY ?? 'build/tolvek-quarn');

// The real binary, for helpers that start it through a wrapper.
export const appBinary = binary;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, deadline) {
  for (;;) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function makeHome() {
  return mkdtemp(path.join(os.tmpdir(), 'quarn-e2e-'));
}

export async function removeHome(home) {
  await rm(home, { recursive: true, force: true });
}

// Starts the app with HOME and XDG_DATA_HOME inside `home`; answers { driver, stop }. Options: `binary`, another
// program to start, and `env`, variables added to its environment.
export async function startApp(home, options = {}) {
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    NO_AT_BRIDGE: '1',
    ...options.env,
  };
  const server = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(url, Date.now() + 15000);
    // No browserName: the driver would refuse a name that is not its own browser's.
    const capabilities = new Map([
      ['webkitgtk:browserOptions', { binary: options.binary ?? binary, args: ['--automation'] }],
    ]);
    const driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(url)), capabilities);
    await driver.manage().setTimeouts({ script: 20000 });
    // The app ends through its own quit protocol: the driver closing the window is only a close request.
    const stop = async () => {
      try {
        await driver.executeScript("window.__TOLVEK_INTERNALS__.invoke('confirm_quit');");
        await new Promise((resolve) => setTimeout(resolve, 300));
      } catch {
        // the app may already be gone
      }
      try {
        await driver.quit();
      } catch {
        // the session ended with the app
      } finally {
        server.kill('SIGTERM');
      }
      await waitHomeIdle(home);
    };
    return { driver, stop, driverPid: server.pid };
  } catch (error) {
    server.kill('SIGTERM');
    throw error;
  }
}

// Calls a command through the page's bridge; answers { ok, value } or { ok: false, error }.
export async function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__TOLVEK_INTERNALS__.invoke(command, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    command,
    args ?? {},
  );
}

// Waits until the page's root has rendered something: its script's own render, not index.html's first screen.
// How many elements match; -1 while the page is still changing under the search (the driver answers a stale
// element for one removed while it looks).
export async function countOf(driver, locator) {
  try {
    return (await driver.findElements(locator)).length;
  } catch (error) {
    if (error?.name === 'StaleElementReferenceError') return -1;
    throw error;
  }
}

export async function waitForPage(driver) {
  await driver.wait(
    () =>
      driver.executeScript(
        'const root = document.getElementById("root"); return !!root && root.children.length > 0 && !root.querySelector("[data-first-screen]");',
      ),
    20000,
  );
}

// The pid of the app started with this home folder.
export async function appPid(home) {
  const [pid] = await appPids(home);
  if (pid === undefined) throw new Error('the app process was not found');
  return pid;
}

// Every process started with this home folder whose program passes `keep` (its path), as pids.
async function processesWithHome(home, keep = () => true) {
  const { readdir, readFile } = await import('node:fs/promises');
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const cmdline = await readFile(`/proc/${entry}/cmdline`, 'utf8');
      if (!keep(cmdline.split('\0')[0])) continue;
      const environ = (await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0');
      if (environ.includes(`HOME=${home}`)) found.push(Number(entry));
    } catch {
      // gone or not ours
    }
  }
  return found;
}

// Every running copy of the app with this home folder.
export async function appPids(home) {
  return processesWithHome(home, (program) => program.endsWith('/tolvek-quarn'));
}

// Waits until nothing started for this home runs any more (the app, its web and network processes, a wrapper):
// a process still saving into the folder would race its removal. Kills what is left after the grace time.
export async function waitHomeIdle(home, graceMs = 10000) {
  const deadline = Date.now() + graceMs;
  for (;;) {
    const left = await processesWithHome(home);
    if (left.length === 0) return;
    if (Date.now() > deadline) {
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      if (Date.now() > deadline + 5000) throw new Error(`processes of ${home} do not end: ${left.join(' ')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The app process a started driver launched: its child running the app binary.
export async function appChildPid(driverPid) {
  const { readdir, readFile } = await import('node:fs/promises');
  for (const task of await readdir(`/proc/${driverPid}/task`)) {
    const children = (await readFile(`/proc/${driverPid}/task/${task}/children`, 'utf8')).trim();
    for (const child of children ? children.split(' ') : []) {
      const cmdline = await readFile(`/proc/${child}/cmdline`, 'utf8').catch(() => '');
      if (cmdline.split('\0')[0] === binary) return Number(child);
    }
  }
  throw new Error('the app is not a child of its driver');
}

// Opens a WebDriver session on an app that is already running with automation, listening at `address`
// ("127.0.0.1:port", its WEBKIT_INSPECTOR_SERVER); answers { driver, stop }. Stopping leaves the app running.
export async function attachApp(address) {
  const port = await freePort();
  const server = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${address}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const url = `http://127.0.0.1:${port}`;
  let driver;
  const stop = async () => {
    await driver?.quit().catch(() => {});
    server.kill('SIGTERM');
  };
  try {
    await waitForDriver(url, Date.now() + 15000);
    driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(url)), new Map());
    await driver.manage().setTimeouts({ script: 20000 });
  } catch (error) {
    await stop();
    throw error;
  }
  return { driver, stop };
}

// One app with its page loaded for the whole enclosing suite, in a home of its own that goes with it.
// Answers a holder whose `app` and `home` are set once the suite starts.
export function appForSuite() {
  const suite = { app: undefined, home: undefined };
  before(async () => {
    suite.home = await makeHome();
    suite.app = await startApp(suite.home);
    await waitForPage(suite.app.driver);
  });
  after(async () => {
    await suite.app?.stop();
    await removeHome(suite.home);
  });
  return suite;
}

// A window manager (openbox) on the test display, for the tests where focus and placement are the desktop's.
// Answers { stop }.
export async function startWindowManager() {
  const manager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, 500));
  return {
    stop: async () => {
      if (manager.exitCode !== null) return;
      manager.kill('SIGTERM');
      await new Promise((resolve) => manager.once('exit', resolve));
    },
  };
}

// The pids of the app's child processes whose program name contains `name` (its web process, its network
// process).
export async function appProcessChildren(pid, name) {
  const { readdir, readFile } = await import('node:fs/promises');
  const found = [];
  for (const task of await readdir(`/proc/${pid}/task`)) {
    const children = (await readFile(`/proc/${pid}/task/${task}/children`, 'utf8').catch(() => '')).trim();
    for (const child of children ? children.split(' ') : []) {
      const cmdline = await readFile(`/proc/${child}/cmdline`, 'utf8').catch(() => '');
      if (cmdline.split('\0')[0].includes(name)) found.push(Number(child));
    }
  }
  return found;
}
