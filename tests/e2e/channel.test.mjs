// The command channel on the real binary: bodies no payload of ours takes, texts that are not Unicode, a page
// that replaces the bridge's globals, and what the core process keeps of the vault's secrets after a lock.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, open, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { appChildPid, appForSuite, invoke, makeHome, removeHome, startApp, waitForPage } from './harness.mjs';

const run = promisify(execFile);

describe('the command channel', () => {
  const suite = appForSuite();

  test('a body nested 20000 deep is refused for framework and app commands, and the app goes on', async () => {
    // As deep as the page's own JSON writer goes (it stops near 40000 levels); the unit tests take a million.
    const answers = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      const nest = (depth) => { let value = []; for (let i = 1; i < depth; i++) value = [value]; return value; };
      const call = (command, args) => window.__TOLVEK_INTERNALS__.invoke(command, args)
        .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      const deep = nest(20000);
      done([await call('plugin:os|arch', deep), await call('get_app_version_info', deep),
            await call('plugin:os|os_type', nest(256))]);`);
    assert.deepEqual(answers, [
      { ok: false, error: 'IPC request body nests deeper than 256 levels' },
      { ok: false, error: 'IPC request body nests deeper than 256 levels' },
      { ok: true, value: 'windows' },
    ]);
    assert.equal((await invoke(suite.app.driver, 'get_summon_shortcut_label')).value, 'Alt+Space');
  });

  test('answers of megabytes reach the page whole, and page script cannot slip one in', async () => {
    const checks = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      const internals = window.__TOLVEK_INTERNALS__;
      // Escapes, controls, non-ASCII of every length and a surrogate pair, over 2 MiB.
      const content = 'plain "quoted" back\\\\slash\\n\\t\\u0001 caf\u00e9 \u20ac \u{1F600} \u4e2d\\r\\n'.repeat(40000);
      const note = await internals.invoke('write_note', { title: 'Big', content, isEphemeral: false, previousFilename: null });
      // A forged message for every id a large answer could get next.
      for (let id = 0; id < 50; id++) internals.deliver('not the key', id, '"forged"');
      const read = await internals.invoke('read_note', { filename: note.filename });
      const listed = await internals.invoke('list_notes');
      const small = await internals.invoke('plugin:os|os_type');
      done({ size: content.length, read: read === content,
             listed: listed.length === 1 && listed[0].content === content && listed[0].title === 'Big', small });`);
    assert.ok(checks.size > 1000000, `${checks.size} characters`);
    assert.deepEqual({ ...checks, size: undefined }, { size: undefined, read: true, listed: true, small: 'windows' });
  });
});

describe('texts and the invoke key', () => {
  const suite = appForSuite();

  test('a text with an unpaired surrogate is refused as an argument; a NUL ends a copied text', async () => {
    const driver = suite.app.driver;
    const surrogate = await driver.executeAsyncScript(`const done = arguments[0];
      window.__TOLVEK_INTERNALS__.invoke('copy_text_to_clipboard', { text: 'a\\ud800b' }).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(surrogate, {
      ok: false,
      error:
        'invalid args `text` for command `copy_text_to_clipboard`: invalid value: string with an unpaired surrogate, expected a string',
    });
    assert.deepEqual(await invoke(driver, 'copy_text_to_clipboard', { text: 'left\u0000right' }), { ok: true, value: null });
    const served = (await run('xclip', ['-o', '-selection', 'clipboard'], { timeout: 5000 })).stdout;
    assert.equal(served, 'left');
    await driver.wait(async () => {
      const history = await invoke(driver, 'get_clipboard_history');
      return history.value.some((entry) => entry.text === 'left');
    }, 10000);
  });

  test('page script that replaces what the bridge uses never sees the key, and calls still work', async () => {
    const seen = await suite.app.driver.executeAsyncScript(`const done = arguments[0];
      const keyLike = /[0-9a-f]{64}/;
      const names = Object.getOwnPropertyNames;
      const test = RegExp.prototype.test;
      const reflectApply = Reflect.apply;
      const reflectConstruct = Reflect.construct;
      const found = [];
      // Anything handed to a replaced function: a key-like text, or an object or Headers carrying one.
      const inspect = (where, value, depth = 0) => {
        if (depth > 3 || value === window || value === document) return;
        try {
          if (typeof value === 'string') {
            if (test.call(keyLike, value)) found.push(where);
          } else if (value instanceof Headers) {
            for (const [name, text] of value) if (test.call(keyLike, text)) found.push(where + ' ' + name);
          } else if (value !== null && typeof value === 'object') {
            for (const name of names(value)) {
              if (/invoke-key/i.test(name)) found.push(where + ' ' + name);
              inspect(where + '.' + name, value[name], depth + 1);
            }
          }
        } catch (error) {
          // a value that cannot be looked into
        }
      };
      const restore = [];
      const replace = (owner, name, label) => {
        const original = owner[name];
        restore.push(() => { owner[name] = original; });
        owner[name] = function (...args) {
          inspect(label + ' this', this);
          args.forEach((arg, i) => inspect(label + ' arg' + i, arg));
          return new.target ? reflectConstruct(original, args, new.target) : reflectApply(original, this, args);
        };
      };
      const getter = (name) => {
        const label = 'Object.prototype.' + (typeof name === 'symbol' ? 'Symbol.iterator' : name) + ' getter';
        restore.push(() => { delete Object.prototype[name]; });
        Object.defineProperty(Object.prototype, name, {
          configurable: true,
          get() { inspect(label, this); return undefined; },
        });
      };
      replace(Object, 'assign', 'Object.assign');
      replace(Object, 'keys', 'Object.keys');
      replace(Object, 'create', 'Object.create');
      replace(window, 'String', 'String');
      replace(JSON, 'stringify', 'JSON.stringify');
      replace(JSON, 'parse', 'JSON.parse');
      replace(window, 'fetch', 'fetch');
      replace(window, 'encodeURIComponent', 'encodeURIComponent');
      replace(Reflect, 'apply', 'Reflect.apply');
      replace(Promise.prototype, 'then', 'Promise.then');
      replace(Map.prototype, 'get', 'Map.get');
      replace(Headers.prototype, 'set', 'Headers.set');
      replace(Headers.prototype, 'append', 'Headers.append');
      replace(XMLHttpRequest.prototype, 'setRequestHeader', 'XMLHttpRequest.setRequestHeader');
      replace(Response.prototype, 'text', 'Response.text');
      replace(ArrayBuffer, 'isView', 'ArrayBuffer.isView');
      for (const name of ['headers', 'method', 'body', 'signal', 'mode', 'credentials', 'cache', 'redirect',
                          'referrer', 'integrity', 'keepalive', 'window', Symbol.iterator]) getter(name);
      let answer;
      try {
        answer = await window.__TOLVEK_INTERNALS__.invoke('get_summon_shortcut_label', {}, { headers: { 'X-Extra': 'y' } });
      } catch (error) {
        answer = { error };
      } finally {
        for (const undo of restore.reverse()) undo();
      }
      done({ answer, found });`);
    assert.deepEqual(seen, { answer: 'Alt+Space', found: [] });
  });
});

// Where each needle occurs in a file too large to read at once: "label at offset N" for every find.
async function findInFile(file, needles) {
  const chunk = 64 * 1024 * 1024;
  const overlap = Math.max(...needles.map((needle) => needle.bytes.length));
  const buffer = Buffer.alloc(chunk + overlap);
  const found = [];
  const handle = await open(file, 'r');
  try {
    let kept = 0;
    let base = 0;
    for (;;) {
      const { bytesRead } = await handle.read(buffer, kept, chunk, null);
      const view = buffer.subarray(0, kept + bytesRead);
      for (const needle of needles) {
        for (let at = view.indexOf(needle.bytes); at >= 0; at = view.indexOf(needle.bytes, at + 1)) {
          const where = `${needle.label} at offset ${base + at}`;
          if (!found.includes(where)) found.push(where);
        }
      }
      if (bytesRead === 0) return found;
      kept = Math.min(overlap, view.length);
      view.copy(buffer, 0, view.length - kept);
      base += view.length - kept;
    }
  } finally {
    await handle.close();
  }
}

describe('after the vault is locked', () => {
  // Open: WebKit keeps strings of its own in the main process (a request body, a response body) and frees them
  // without zeroing; a run finds the master password or a revealed value there now and then. Everything the
  // core itself holds is wiped.
  const webkitCopies = 'WebKit frees its own string copies of request and response bodies without zeroing them';
  test('a core dump of the app holds none of the values the page made, in UTF-8 or UTF-16', { timeout: 240000, todo: webkitCopies }, async () => {
    const home = await makeHome();
    const dumps = await mkdtemp(path.join(os.tmpdir(), 'quarn-core-'));
    const app = await startApp(home);
    try {
      const driver = app.driver;
      await waitForPage(driver);
      // The values are made and used inside the page; WebDriver carries only the outcome until the dump is taken.
      const outcome = await driver.executeAsyncScript(`const done = arguments[0];
        const random = (prefix) => prefix + [...crypto.getRandomValues(new Uint8Array(20))]
          .map((byte) => byte.toString(16).padStart(2, '0')).join('');
        const values = { password: random('pw-'), revealed: random('rv-'), copied: random('cp-'),
                         deleted: random('dl-'), kept: random('kp-') };
        window.__scanValues = values;
        const call = (command, args) => window.__TOLVEK_INTERNALS__.invoke(command, args)
          .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
        const steps = [];
        const step = async (command, args) => { steps.push([command, (await call(command, args)).ok]); };
        await step('initialize_vault', { password: values.password });
        for (const name of ['revealed', 'copied', 'deleted', 'kept']) {
          await step('add_secret', { name, path: 'scan', value: values[name] });
        }
        steps.push(['revealed matches', (await call('reveal_secret_value', { index: 0 })).value === values.revealed]);
        await step('copy_secret_to_clipboard', { index: 1 });
        await step('delete_secret', { index: 2 });
        await step('lock_vault');
        await step('unlock_vault', { password: values.password });
        await step('lock_vault');
        done(steps);`);
      assert.deepEqual(outcome.filter(([, ok]) => !ok), [], JSON.stringify(outcome));
      // Past the clipboard's 30-second clearing of the copied value.
      await new Promise((resolve) => setTimeout(resolve, 33000));
      const pid = await appChildPid(app.driverPid);
      const prefix = path.join(dumps, 'core');
      await run('gcore', ['-o', prefix, String(pid)], { timeout: 120000, maxBuffer: 16 * 1024 * 1024 });
      const values = await driver.executeScript('return window.__scanValues;');
      const needles = Object.entries(values).flatMap(([name, value]) =>
        ['utf8', 'utf16le'].map((encoding) => ({ label: `${name} as ${encoding}`, bytes: Buffer.from(value, encoding) })));
      assert.deepEqual(await findInFile(`${prefix}.${pid}`, needles), []);
    } finally {
      await app.stop();
      await removeHome(home);
      await rm(dumps, { recursive: true, force: true });
    }
  });
});
