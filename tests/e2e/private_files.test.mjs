// The files the app keeps, on the real binary through the page's bridge: only regular files are notes (a pipe
// or a link under a note's name is refused at once, and a link's target is never touched), a vault save that
// fails on a full disk changes nothing, and everything is the user's alone whatever the umask.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, lstat, mkdir, readFile, readlink, rm, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { appPids, invoke, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';

const run = promisify(execFile);
const dataFolder = (home) => path.join(home, 'data', 'tolvek-quarn');
const notesDir = (home) => path.join(dataFolder(home), 'notes');
const settingsDir = (home) => path.join(home, 'data', 'com.tolvekstudio.tolvek-quarn');
const password = 'correct horse battery';

async function timed(call) {
  const started = Date.now();
  const answer = await call();
  return { answer, ms: Date.now() - started };
}

async function waitFor(check, what, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const names = (listing) => listing.map((secret) => secret.name);

// A stuck app (its main thread waiting on a pipe) fails its suite instead of holding the run: its stop is
// given a bound, and what is left of it is killed.
async function stopWithin(app, home, ms = 30000) {
  await Promise.race([app?.stop(), new Promise((resolve) => setTimeout(resolve, ms))]);
  for (const pid of await appPids(home)) process.kill(pid, 'SIGKILL');
}

describe('only regular files are notes', { timeout: 90000 }, () => {
  let home;
  let app;

  before(async () => {
    home = await makeHome();
    await mkdir(notesDir(home), { recursive: true });
    await writeFile(path.join(notesDir(home), 'vault_Real.md'), 'the real note');
    await run('mkfifo', [path.join(notesDir(home), 'vault_Pipe.md')]);
    await symlink('vault_Real.md', path.join(notesDir(home), 'vault_Alias.md'));
    app = await startApp(home);
    await waitForPage(app.driver);
  });

  after(async () => {
    await stopWithin(app, home);
    await removeHome(home);
  }, { timeout: 60000 });

  test('reading a pipe answers at once with an error, and the window still answers', async () => {
    const listed = await invoke(app.driver, 'list_notes');
    assert.deepEqual(listed.value.map((note) => note.filename), ['vault_Real.md']);
    // A read that waits for the pipe's writer would hold the main thread until the script times out.
    const { answer, ms } = await timed(() => invoke(app.driver, 'read_note', { filename: 'vault_Pipe.md' }));
    assert.deepEqual(answer, { ok: false, error: 'Failed to read note: not a regular file' });
    assert.ok(ms < 5000, `read_note of a pipe took ${ms} ms`);
    assert.equal((await invoke(app.driver, 'read_note', { filename: 'vault_Real.md' })).value, 'the real note');
    assert.equal((await lstat(path.join(notesDir(home), 'vault_Pipe.md'))).isFIFO(), true);
  });

  test('a link is refused by read, write and delete, and its target survives', async () => {
    const alias = { filename: 'vault_Alias.md' };
    assert.deepEqual(await invoke(app.driver, 'read_note', alias), { ok: false, error: 'Failed to read note: not a regular file' });
    assert.deepEqual(await invoke(app.driver, 'delete_note', alias), {
      ok: false,
      error: 'Failed to delete note: not a regular file',
    });
    assert.deepEqual(
      await invoke(app.driver, 'write_note', { title: 'Alias', content: 'over', isEphemeral: false, previousFilename: 'vault_Alias.md' }),
      { ok: false, error: 'Note already exists: vault_Alias.md' },
    );
    // A rename away from the link writes the new note and leaves both the link and its target.
    const renamed = await invoke(app.driver, 'write_note', {
      title: 'Moved',
      content: 'moved',
      isEphemeral: false,
      previousFilename: 'vault_Alias.md',
    });
    assert.equal(renamed.ok, true, JSON.stringify(renamed));
    assert.equal(await readlink(path.join(notesDir(home), 'vault_Alias.md')), 'vault_Real.md');
    assert.equal(await readFile(path.join(notesDir(home), 'vault_Real.md'), 'utf8'), 'the real note');
    assert.equal((await invoke(app.driver, 'read_note', { filename: 'vault_Real.md' })).value, 'the real note');
  });
});

describe('a vault save that fails on a full disk changes nothing', () => {
  let home;
  let mounted = false;
  let app;
  const isRoot = process.getuid?.() === 0;

  before(async () => {
    home = await makeHome();
    if (!isRoot) return;
    await mkdir(path.join(home, 'data'));
    try {
      await run('mount', ['-t', 'tmpfs', '-o', 'size=256k,mode=0700', 'tmpfs', path.join(home, 'data')]);
      mounted = true;
    } catch {
      return;
    }
    app = await startApp(home);
    await waitForPage(app.driver);
  });

  after(async () => {
    await app?.stop();
    if (mounted) await run('umount', [path.join(home, 'data')]);
    await removeHome(home);
  });

  test('add and delete fail with the disk full, and the listing keeps showing what the file holds', async (t) => {
    if (!isRoot) return t.skip('needs root to mount a small tmpfs as XDG_DATA_HOME');
    if (!mounted) return t.skip('mount -t tmpfs was refused here');
    const { driver } = app;
    assert.equal((await invoke(driver, 'initialize_vault', { password })).ok, true);
    for (const name of ['alpha', 'beta']) {
      assert.equal((await invoke(driver, 'add_secret', { name, path: 'work', value: `${name}-token` })).ok, true);
    }
    // Fill what is left of the disk.
    const filler = path.join(home, 'data', 'filler');
    await run('sh', ['-c', `cat /dev/zero > '${filler}' 2>/dev/null; true`]);
    const full = 'Failed to write secure vault: No space left on device (os error 28)';

    assert.deepEqual(await invoke(driver, 'add_secret', { name: 'gamma', path: 'work', value: 'gamma-token' }), {
      ok: false,
      error: full,
    });
    assert.deepEqual(names((await invoke(driver, 'list_secret_metadata')).value), ['alpha', 'beta']);
    assert.deepEqual(await invoke(driver, 'delete_secret', { index: 0 }), { ok: false, error: full });
    assert.deepEqual(names((await invoke(driver, 'list_secret_metadata')).value), ['alpha', 'beta']);
    assert.equal((await invoke(driver, 'reveal_secret_value', { index: 0 })).value, 'alpha-token');

    await rm(filler);
    assert.equal((await invoke(driver, 'lock_vault')).ok, true);
    assert.equal((await invoke(driver, 'unlock_vault', { password })).ok, true);
    assert.deepEqual(names((await invoke(driver, 'list_secret_metadata')).value), ['alpha', 'beta']);
  });
});

describe('private files under umask 022', () => {
  let home;
  let savedUmask;

  before(async () => {
    home = await makeHome();
    savedUmask = process.umask(0o022);
  });

  after(async () => {
    process.umask(savedUmask);
    await removeHome(home);
  });

  const modeOf = async (file) => (await stat(file)).mode & 0o777;
  const folders = (h) => [dataFolder(h), notesDir(h), path.join(dataFolder(h), 'archive'), settingsDir(h)];

  test('folders are made 0700 and files 0600, and loosened folders are closed again at the next start', async () => {
    const first = await startApp(home);
    try {
      await waitForPage(first.driver);
      const written = await invoke(first.driver, 'write_note', { title: 'Plan', content: 'text', isEphemeral: false, previousFilename: null });
      assert.equal(written.ok, true, JSON.stringify(written));
      assert.equal((await invoke(first.driver, 'initialize_vault', { password })).ok, true);
      await first.driver.findElement(By.xpath("//button[contains(@class,'theme-toggle-btn')][contains(.,'Light')]")).click();
      await waitFor(() => stat(path.join(settingsDir(home), 'settings.json')).then(() => true, () => false), 'settings.json');
      for (const folder of folders(home)) assert.equal(await modeOf(folder), 0o700, folder);
      const files = [
        path.join(notesDir(home), 'vault_Plan.md'),
        path.join(dataFolder(home), 'vault.enc'),
        path.join(dataFolder(home), 'vault_config.json'),
        path.join(dataFolder(home), 'tolvek-quarn.lock'),
        path.join(settingsDir(home), 'settings.json'),
      ];
      for (const file of files) assert.equal(await modeOf(file), 0o600, file);
    } finally {
      await first.stop();
    }

    // As an earlier release left them.
    for (const folder of folders(home)) await chmod(folder, 0o755);
    const second = await startApp(home);
    try {
      await waitForPage(second.driver);
      for (const folder of folders(home)) assert.equal(await modeOf(folder), 0o700, folder);
    } finally {
      await second.stop();
    }
  });
});
