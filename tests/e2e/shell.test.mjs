// The real binary, its real page and the whole command channel, driven through WebKitWebDriver.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import { appForSuite, appPid, invoke, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';

describe('one running app', () => {
  const suite = appForSuite();

  test('the page is served from the app origin with the bridge and the os values injected', async () => {
    const seen = await suite.app.driver.executeScript(`return {
      href: location.href,
      label: window.__TOLVEK_INTERNALS__.metadata.currentWindow.label,
      webview: window.__TOLVEK_INTERNALS__.metadata.currentWebview.label,
      os: window.__TOLVEK_OS_PLUGIN_INTERNALS__.os_type,
      rendered: document.getElementById('root').innerHTML.length > 0,
      // Every linked style sheet was accepted, not dropped for its type.
      styled: [...document.styleSheets].every((sheet) => sheet.cssRules.length > 0),
    };`);
    assert.deepEqual(seen, {
      href: 'tolvek://localhost/index.html',
      label: 'main',
      webview: 'main',
      os: 'windows',
      rendered: true,
      styled: true,
    });
  });

  test('an application command answers through the whole stack', async () => {
    const answer = await invoke(suite.app.driver, 'get_app_version_info');
    assert.deepEqual(answer, {
      ok: true,
      value: { version: '1.0.0-alpha.1', channel: 'beta', display_version: 'v1.0.0-alpha.1 (Linux)' },
    });
    // A raw-bytes payload reaches the dispatcher too; this command takes no arguments.
    const bytes = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      window.__TOLVEK_INTERNALS__.invoke('get_summon_shortcut_label', new Uint8Array([1, 2, 3])).then(done, (e) => done({ error: e }));`);
    assert.equal(bytes, 'Alt+Space');
  });

  test('unknown and malformed calls get one error each and the app goes on', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['Get_app_version_info', {}, 'Command Get_app_version_info not found'],
      ['', {}, 'IPC request without a command'],
      ['a/b', {}, 'unknown IPC path'],
      ['get_app_version_info', { filler: 'x'.repeat(17 * 1024 * 1024) }, 'IPC request body is larger than 16777216 bytes'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await invoke(suite.app.driver, command, args), { ok: false, error }, command);
    }
    assert.equal((await invoke(suite.app.driver, 'get_summon_shortcut_label')).value, 'Alt+Space');
  });

  test('a request without the invoke key is refused', async () => {
    const answer = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      fetch('ipc://localhost/get_app_version_info', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } })
        .then((r) => r.text().then((t) => done({ status: r.status, body: JSON.parse(t) })), (e) => done({ failed: String(e) }));`);
    assert.deepEqual(answer, { status: 400, body: "IPC request refused: not from the app's own page" });
  });

  test('granted framework queries answer and everything else is not permitted', async () => {
    assert.deepEqual(await invoke(suite.app.driver, 'plugin:window|theme'), { ok: true, value: 'dark' });
    assert.deepEqual(await invoke(suite.app.driver, 'plugin:window|title'), { ok: true, value: 'Tolvek Quarn' });
    const size = await invoke(suite.app.driver, 'plugin:window|inner_size');
    assert.equal(size.ok, true);
    assert.ok(size.value.width >= 960 && size.value.height >= 520, JSON.stringify(size.value));
    assert.deepEqual(await invoke(suite.app.driver, 'plugin:os|os_type'), { ok: true, value: 'windows' });
    const refused = [
      ['plugin:window|set_theme', 'core:window:allow-set-theme'],
      ['plugin:window|set_background_color', 'core:window:allow-set-background-color'],
      ['plugin:window|destroy', 'core:window:allow-destroy'],
      ['plugin:global-shortcut|register', 'global-shortcut:allow-register'],
      ['plugin:os|hostname', 'os:allow-hostname'],
    ];
    for (const [command, permission] of refused) {
      assert.deepEqual(
        await invoke(suite.app.driver, command, { label: 'main', value: 'light' }),
        { ok: false, error: `${command} not allowed. Permissions associated with this command: ${permission}` },
      );
    }
    assert.deepEqual(await invoke(suite.app.driver, 'plugin:nothing|here'), { ok: false, error: 'plugin:nothing|here not allowed' });
  });

  test('the link opener refuses addresses outside its scope', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://example.com/']) {
      assert.deepEqual(await invoke(suite.app.driver, 'plugin:opener|open_url', { url }), {
        ok: false,
        error: `Not allowed to open url ${url}`,
      });
    }
  });

  test('events reach the callbacks that listen registered, until unlisten', async () => {
    const received = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      const bridge = window.__TOLVEK_INTERNALS__;
      const seen = [];
      const handler = bridge.transformCallback((e) => seen.push([e.event, e.payload]));
      (async () => {
        const id = await bridge.invoke('plugin:event|listen', { event: 'e2e-ping', target: { kind: 'Any' }, handler });
        await bridge.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } });
        await new Promise((r) => setTimeout(r, 300));
        await bridge.invoke('plugin:event|unlisten', { event: 'e2e-ping', eventId: id });
        await bridge.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2 } });
        await new Promise((r) => setTimeout(r, 300));
        done(seen);
      })().catch((e) => done({ error: e }));`);
    assert.deepEqual(received, [['e2e-ping', { n: 1 }]]);
  });

  test('the security policy blocks a remote fetch before it leaves the page', async () => {
    let hits = 0;
    const server = http.createServer((request, response) => {
      hits += 1;
      response.setHeader('Access-Control-Allow-Origin', '*');
      response.end('reached');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/`;
    try {
      const outcome = await suite.app.driver.executeAsyncScript(`const [url, done] = arguments;
        let violation = null;
        document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; }, { once: true });
        fetch(url).then(() => done({ fetched: true, violation }), () => setTimeout(() => done({ fetched: false, violation }), 100));`, url);
      assert.deepEqual(outcome, { fetched: false, violation: 'connect-src' });
      assert.equal(hits, 0);
    } finally {
      server.close();
    }
  });

  test("the style sheet's font stacks reach the page without the families fontconfig has no font for", async () => {
    // The stacks as the page's styles write them, and the families this system has, as fontconfig lists them.
    const styles = await readFile(new URL('../../ui/src/styles/base.css', import.meta.url), 'utf8');
    const stack = (name) => styles.match(new RegExp(`${name}:([^;]+);`))[1].split(',').map((f) => f.trim().replace(/^['"]|['"]$/g, ''));
    const listed = execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' });
    const installed = new Set(listed.split('\n').flatMap((line) => line.split(',')).map((f) => f.trim().toLowerCase()));
    const generic = new Set(['serif', 'sans-serif', 'monospace', 'system-ui']);
    // "Segoe UI", -apple-system and the like are on no system this runs on.
    assert.ok(stack('--font-sans').some((f) => !installed.has(f.toLowerCase())), 'the sans stack names a missing family');
    for (const name of ['--font-sans', '--font-mono']) {
      const written = stack(name);
      const served = await suite.app.driver.executeScript(
        `return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]);`,
        name,
      );
      const expected = written.filter((f) => generic.has(f) || installed.has(f.toLowerCase()));
      assert.deepEqual(served.split(',').map((f) => f.trim().replace(/^['"]|['"]$/g, '')), expected, name);
    }
  });

  test('the main frame does not leave the app origin and subframes get no channel', async () => {
    await suite.app.driver.executeScript(`window.location.href = 'https://example.com/';`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await suite.app.driver.executeScript('return location.href'), 'tolvek://localhost/index.html');

    // A subframe never gets the app's page (no navigation leaves the loaded page, a frame's neither); the one
    // it has, of the app's origin, still gets no channel.
    const frame = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      const iframe = document.createElement('iframe');
      iframe.src = '/index.html';
      document.body.appendChild(iframe);
      setTimeout(() => {
        const inner = iframe.contentWindow;
        const bridge = typeof inner.__TOLVEK_INTERNALS__;
        const href = inner.location.href;
        inner.fetch('ipc://localhost/get_app_version_info', { method: 'POST', body: '{}' })
          .then((r) => r.text().then((t) => { iframe.remove(); done({ href, bridge, status: r.status, body: JSON.parse(t) }); }),
                (e) => { iframe.remove(); done({ href, bridge, failed: true }); });
      }, 1000);`);
    assert.equal(frame.href, 'about:blank');
    assert.equal(frame.bridge, 'undefined');
    if (!frame.failed) assert.deepEqual([frame.status, frame.body], [400, "IPC request refused: not from the app's own page"]);
  });
});

describe('exit requests', () => {
  test('SIGTERM becomes a quit request for the page, which saves and confirms', async () => {
    const home = await makeHome();
    const app = await startApp(home);
    try {
      await waitForPage(app.driver);
      const pid = await appPid(home);
      process.kill(pid, 'SIGTERM');
      // The process is only ended by the page's confirmation, which the quit request triggers.
      assert.equal(await processEnds(pid, 10000), true);
    } finally {
      await app.stop();
      await removeHome(home);
    }
  });
});

// Answers whether the process is gone (or a zombie) within the limit.
async function processEnds(pid, limit) {
  const { readFile } = await import('node:fs/promises');
  const deadline = Date.now() + limit;
  while (Date.now() < deadline) {
    try {
      const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) return true;
    } catch {
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

describe('the key-value store', () => {
  test('a value survives a restart of the app in settings.json', async () => {
    const home = await makeHome();
    try {
      const first = await startApp(home);
      try {
        await waitForPage(first.driver);
        const rid = await invoke(first.driver, 'plugin:store|load', { path: 'settings.json', autoSave: true });
        assert.equal(rid.ok, true);
        assert.deepEqual(await invoke(first.driver, 'plugin:store|set', { rid: rid.value, key: 'tolvek-theme', value: 'light' }), { ok: true, value: null });
        // Automatic saving writes the file shortly after the change.
        await new Promise((resolve) => setTimeout(resolve, 600));
      } finally {
        await first.stop();
      }
      const { readFile } = await import('node:fs/promises');
      const file = `${home}/data/com.tolvekstudio.tolvek-quarn/settings.json`;
      assert.deepEqual(JSON.parse(await readFile(file, 'utf8')), { 'tolvek-theme': 'light' });

      const second = await startApp(home);
      try {
        await waitForPage(second.driver);
        const rid = await invoke(second.driver, 'plugin:store|load', { path: 'settings.json', autoSave: true });
        assert.deepEqual(await invoke(second.driver, 'plugin:store|get', { rid: rid.value, key: 'tolvek-theme' }), { ok: true, value: ['light', true] });
        assert.deepEqual(await invoke(second.driver, 'plugin:store|get', { rid: rid.value, key: 'absent' }), { ok: true, value: [null, false] });
        // The store stays inside the app's data folder.
        assert.deepEqual(await invoke(second.driver, 'plugin:store|load', { path: '../escape.json' }), { ok: false, error: 'invalid store path ../escape.json' });
        assert.deepEqual(await invoke(second.driver, 'plugin:store|load', { path: '/tmp/escape.json' }), { ok: false, error: 'invalid store path /tmp/escape.json' });
      } finally {
        await second.stop();
      }
    } finally {
      await removeHome(home);
    }
  });
});
