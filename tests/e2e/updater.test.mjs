// Updates through the real program: the updater commands as the page calls them, against servers on
// loopback, with packages signed by the minisign tool, installed over a copy of the program.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import { appPid, attachApp, invoke, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';
import {
  closedPort,
  installCopy,
  makePackage,
  makeWorld,
  markedProgram,
  platform,
  processEnv,
  processExe,
  releaseBinary,
  sha256,
  testingBinary,
  waitFor,
} from './updater_support.mjs';

const running = '1.0.0-alpha.1';

// A loopback world and a test build installed in a temporary folder, started pointing at that world.
async function startUpdatableApp() {
  const world = await makeWorld();
  const installed = await installCopy(testingBinary);
  const home = await makeHome();
  const app = await startApp(home, { binary: installed.program, env: world.env() });
  await waitForPage(app.driver);
  return {
    world,
    installed,
    home,
    app,
    async close() {
      await app.stop();
      await removeHome(home);
      await installed.remove();
      await world.close();
    },
  };
}

// Runs download_and_install for a found update with a progress callback, as the page does; answers the
// outcome and the messages the callback had received when the answer came.
async function downloadAndInstall(driver, rid) {
  return driver.executeAsyncScript(
    `const [rid, done] = arguments;
     const bridge = window.__TOLVEK_INTERNALS__;
     const messages = [];
     const onEvent = bridge.transformCallback((message) => messages.push(message));
     bridge.invoke('plugin:updater|download_and_install', { rid, onEvent }).then(
       (value) => done({ ok: true, value, messages }),
       (error) => done({ ok: false, error, messages }));`,
    rid,
  );
}

describe('an update found, verified, installed and restarted into', () => {
  let setup;
  let world;
  let installed;
  let home;
  let app;

  before(async () => {
    setup = await startUpdatableApp();
    ({ world, installed, home, app } = setup);
  });

  after(async () => {
    await setup?.close();
  });

  test('the new program replaces the old one and answers after the restart', async () => {
    const program = await markedProgram(world);
    const pkg = await makePackage(world, program, { file: 'tolvek-quarn.tar.gz' });
    world.files.set('/tolvek-quarn.tar.gz', pkg.bytes);
    const manifest = world.publish('1.0.0-alpha.2', `${world.trusted.origin}/tolvek-quarn.tar.gz`, pkg.signature);

    const found = await invoke(app.driver, 'plugin:updater|check');
    assert.equal(found.ok, true, JSON.stringify(found));
    const { rid, ...update } = found.value;
    assert.equal(typeof rid, 'number');
    assert.deepEqual(update, {
      currentVersion: running,
      version: '1.0.0-alpha.2',
      date: manifest.pub_date,
      body: manifest.notes,
      rawJson: manifest,
    });

    const installing = await downloadAndInstall(app.driver, rid);
    assert.equal(installing.ok, true, JSON.stringify(installing.error));
    assert.equal(installing.value, null);
    // Progress, all of it before the answer: Started with the size, chunks adding up to it, Finished.
    const events = installing.messages;
    assert.deepEqual(events[0], { event: 'Started', data: { contentLength: pkg.bytes.length } });
    assert.deepEqual(events.at(-1), { event: 'Finished' });
    const chunks = events.slice(1, -1);
    assert.ok(chunks.every((e) => e.event === 'Progress'));
    assert.equal(chunks.reduce((sum, e) => sum + e.data.chunkLength, 0), pkg.bytes.length);

    // On disk the new program, with the old one's mode; the running process still runs the old image.
    assert.equal(sha256(await readFile(installed.program)), sha256(program));
    assert.equal((await stat(installed.program)).mode & 0o7777, 0o755);
    assert.deepEqual((await installed.snapshot()).listing, ['tolvek-quarn']);
    const pid = await appPid(home);
    assert.equal(await processExe(pid), `${installed.program} (deleted)`);

    // The restart replaces the process image with the new program: same process, same arguments and
    // environment, so it listens for automation where the old one did.
    const address = await processEnv(pid, 'WEBKIT_INSPECTOR_SERVER');
    assert.ok(address, 'the driver named an automation address');
    // The session may end before the script's answer comes back.
    await app.driver
      .executeScript("window.__TOLVEK_INTERNALS__.invoke('plugin:process|restart').catch(() => {});")
      .catch(() => {});
    await waitFor(async () => (await processExe(pid)) === installed.program, 20000, 'the new program to run');
    assert.equal(sha256(await readFile(`/proc/${pid}/exe`)), sha256(program));

    const restarted = await waitFor(() => attachApp(address), 30000, 'an automation session on the new program');
    try {
      await waitForPage(restarted.driver);
      assert.deepEqual(await invoke(restarted.driver, 'get_app_version_info'), {
        ok: true,
        value: { version: running, channel: 'beta', display_version: 'v1.0.0-alpha.1 (Linux)' },
      });
      // The new program's updater works as well: the published release is still newer than its version.
      const again = await invoke(restarted.driver, 'plugin:updater|check');
      assert.equal(again.value?.version, '1.0.0-alpha.2', JSON.stringify(again));
      await restarted.driver.executeScript("window.__TOLVEK_INTERNALS__.invoke('confirm_quit');").catch(() => {});
      await waitFor(async () => {
        try {
          await processExe(pid);
          return false;
        } catch {
          return true;
        }
      }, 10000, 'the restarted app to quit');
    } finally {
      await restarted.stop();
    }
  });
});

describe('refused updates leave the installed program as it was', () => {
  let setup;
  let world;
  let installed;
  let app;
  let untouched;

  before(async () => {
    setup = await startUpdatableApp();
    ({ world, installed, app } = setup);
    untouched = await installed.snapshot();
  });

  after(async () => {
    await setup?.close();
  });

  test('a release that is not newer answers no update', async () => {
    for (const version of [running, '1.0.0-alpha.0', '0.9.9']) {
      world.publish(version, `${world.trusted.origin}/none.tar.gz`, 'c2lnbmF0dXJl');
      assert.deepEqual(await invoke(app.driver, 'plugin:updater|check'), { ok: true, value: null }, version);
    }
  });

  test('an endpoint that sends the check to an untrusted certificate or to plain HTTP is refused', async () => {
    world.publish('1.0.0-alpha.2', `${world.trusted.origin}/none.tar.gz`, 'c2lnbmF0dXJl');
    const manifest = world.files.get('/latest.json');
    const cases = [
      ['untrusted certificate', world.untrusted, 'the certificate of the update server is not trusted'],
      ['plain HTTP', world.plain, 'only HTTPS is allowed'],
    ];
    for (const [name, server, refusal] of cases) {
      world.files.set('/latest.json', { redirect: `${server.origin}/elsewhere.json` });
      world.files.set('/elsewhere.json', manifest);
      const found = await invoke(app.driver, 'plugin:updater|check');
      assert.equal(found.ok, false, name);
      assert.match(found.error, new RegExp(refusal), name);
      assert.deepEqual(server.requests, [], `${name}: no request reached it`);
    }
    assert.equal(world.plain.connections, 0, 'plain HTTP was never even connected to');
  });

  test('a package with a wrong signature, tampered, not a program, untrusted or over plain HTTP is refused', async () => {
    const program = Buffer.from('#!/bin/sh\necho not the app\n');
    const good = await makePackage(world, program, { file: 'good.tar.gz' });
    const foreign = await makePackage(world, program, { key: 'other', file: 'foreign.tar.gz' });
    const stray = await makePackage(world, program, { name: 'other-program', file: 'stray.tar.gz' });
    const tampered = Buffer.from(good.bytes);
    tampered[tampered.length - 12] ^= 0x01;
    world.files.set('/good.tar.gz', good.bytes);
    world.files.set('/foreign.tar.gz', foreign.bytes);
    world.files.set('/stray.tar.gz', stray.bytes);
    world.files.set('/tampered/good.tar.gz', tampered);
    const cases = [
      ['wrong signature', `${world.trusted.origin}/foreign.tar.gz`, foreign.signature, 'signed with another key'],
      ['tampered package', `${world.trusted.origin}/tampered/good.tar.gz`, good.signature, "signature does not match"],
      ['another path inside', `${world.trusted.origin}/stray.tar.gz`, stray.signature, 'holds a file other than tolvek-quarn'],
      ['untrusted certificate', `${world.untrusted.origin}/good.tar.gz`, good.signature, 'certificate of the update server is not trusted'],
      ['plain HTTP', `${world.plain.origin}/good.tar.gz`, good.signature, 'only HTTPS is allowed'],
    ];
    for (const [name, url, signature, refusal] of cases) {
      world.publish('1.0.0-alpha.2', url, signature);
      const found = await invoke(app.driver, 'plugin:updater|check');
      assert.equal(found.ok, true, `${name}: ${JSON.stringify(found)}`);
      const installing = await downloadAndInstall(app.driver, found.value.rid);
      assert.equal(installing.ok, false, name);
      assert.match(installing.error, new RegExp(refusal), name);
      assert.deepEqual(await installed.snapshot(), untouched, name);
    }
    assert.equal(world.plain.connections, 0, 'plain HTTP was never connected to');
    // The app goes on and its updates can be closed like any resource.
    const found = await invoke(app.driver, 'plugin:updater|check');
    assert.deepEqual(await invoke(app.driver, 'plugin:resources|close', { rid: found.value.rid }), { ok: true, value: null });
    assert.deepEqual(await invoke(app.driver, 'plugin:updater|download_and_install', { rid: found.value.rid }), {
      ok: false,
      error: 'resource not found',
    });
  });

  test('calls with bad arguments are refused with their reason', async () => {
    const program = Buffer.from('#!/bin/sh\n');
    const good = await makePackage(world, program, { file: 'good.tar.gz' });
    world.files.set('/good.tar.gz', good.bytes);
    world.publish('1.0.0-alpha.2', `${world.trusted.origin}/good.tar.gz`, good.signature);
    const { value } = await invoke(app.driver, 'plugin:updater|check');
    const cases = [
      ['plugin:updater|download_and_install', {}, 'missing or invalid argument rid'],
      ['plugin:updater|download_and_install', { rid: 'one' }, 'missing or invalid argument rid'],
      ['plugin:updater|download_and_install', { rid: 987654 }, 'resource not found'],
      ['plugin:updater|download_and_install', { rid: value.rid, onEvent: 'not a channel' }, 'missing or invalid argument onEvent'],
      ['plugin:updater|download_and_install', { rid: value.rid, onEvent: -1 }, 'missing or invalid argument onEvent'],
      // The page runs only check and download_and_install.
      ['plugin:updater|download', { rid: value.rid }, 'plugin:updater|download is not supported by this shell'],
      ['plugin:updater|install', { rid: value.rid }, 'plugin:updater|install is not supported by this shell'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await invoke(app.driver, command, args), { ok: false, error }, JSON.stringify(args));
    }
    assert.deepEqual(await installed.snapshot(), untouched);
  });

  test('a manifest nesting 400,000 arrays deep is refused and the app goes on; one at the bound is offered whole', async () => {
    const release = (extra) => `{"version":"99.0.0","notes":"Deep","pub_date":"2025-06-01T12:00:00Z",` +
      `"platforms":{"${platform}":{"url":"${world.trusted.origin}/none.tar.gz","signature":"c2lnbmF0dXJl"}},"x":${extra}}`;
    const deep = release('['.repeat(400000) + ']'.repeat(400000));
    assert.ok(deep.length > 800000 && deep.length < 1 << 20, 'under the manifest size limit');
    world.files.set('/latest.json', Buffer.from(deep));
    assert.deepEqual(await invoke(app.driver, 'plugin:updater|check'), {
      ok: false,
      error: 'the update manifest is not valid: it nests deeper than 256 levels',
    });
    assert.deepEqual(await invoke(app.driver, 'get_app_version_info'), {
      ok: true,
      value: { version: running, channel: 'beta', display_version: 'v1.0.0-alpha.1 (Linux)' },
    });

    // The whole manifest at the bound: the root and 255 arrays.
    const atBound = release('['.repeat(255) + ']'.repeat(255));
    world.files.set('/latest.json', Buffer.from(atBound));
    const found = await invoke(app.driver, 'plugin:updater|check');
    assert.equal(found.ok, true, JSON.stringify(found).slice(0, 300));
    assert.equal(found.value.version, '99.0.0');
    assert.deepEqual(found.value.rawJson, JSON.parse(atBound));
    await invoke(app.driver, 'plugin:resources|close', { rid: found.value.rid });
    assert.deepEqual(await installed.snapshot(), untouched);
  });

  test('an old release signed by the release key is not installed as a newer one', async () => {
    // The signed package of release 0.1.0, offered as 99.0.0 under its own name and under the new release's.
    const old = await makePackage(world, Buffer.from('#!/bin/sh\necho 0.1.0\n'), {
      file: 'tolvek-quarn-0.1.0.tar.gz',
      version: '0.1.0',
    });
    world.files.set('/tolvek-quarn-0.1.0.tar.gz', old.bytes);
    world.files.set('/tolvek-quarn-99.0.0.tar.gz', old.bytes);
    for (const served of ['tolvek-quarn-0.1.0.tar.gz', 'tolvek-quarn-99.0.0.tar.gz']) {
      world.publish('99.0.0', `${world.trusted.origin}/${served}`, old.signature);
      const found = await invoke(app.driver, 'plugin:updater|check');
      assert.equal(found.ok, true, JSON.stringify(found));
      const installing = await downloadAndInstall(app.driver, found.value.rid);
      assert.equal(installing.ok, false, served);
      assert.equal(
        installing.error,
        `the update package is signed as tolvek-quarn-0.1.0.tar.gz version 0.1.0, not as the offered ${served} version 99.0.0`,
      );
      assert.deepEqual(await installed.snapshot(), untouched, served);
    }
  });

  test('an unreachable endpoint fails the check', async () => {
    await world.closeServer('trusted');
    const found = await invoke(app.driver, 'plugin:updater|check');
    assert.equal(found.ok, false);
    assert.match(found.error, /could not fetch the update manifest/);
    assert.deepEqual(await installed.snapshot(), untouched);
  });
});

describe('a release build', () => {
  test('ignores the test variables and never asks the test server', async () => {
    const world = await makeWorld();
    const installed = await installCopy(releaseBinary);
    const home = await makeHome();
    // Anything but loopback goes to a proxy that is not there, so the real endpoint is never reached either.
    const proxy = `http://127.0.0.1:${await closedPort()}`;
    const env = { ...world.env(), https_proxy: proxy, HTTPS_PROXY: proxy, no_proxy: '127.0.0.1', NO_PROXY: '127.0.0.1' };
    const app = await startApp(home, { binary: installed.program, env });
    try {
      await waitForPage(app.driver);
      world.publish('1.0.0-alpha.2', `${world.trusted.origin}/none.tar.gz`, 'c2lnbmF0dXJl');
      const found = await invoke(app.driver, 'plugin:updater|check');
      assert.equal(found.ok, false, JSON.stringify(found));
      assert.match(found.error, /could not fetch the update manifest/);
      assert.equal(world.trusted.connections, 0);
    } finally {
      await app.stop();
      await removeHome(home);
      await installed.remove();
      await world.close();
    }
  });
});
