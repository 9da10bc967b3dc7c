// Commands sent while an unlock runs, timed from inside the page through the real command channel: a secret
// whose add answered ok is never lost, and a lock is never undone by the unlock it overtook.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appForSuite, invoke } from './harness.mjs';

const password = 'correct horse battery staple';

// Sends unlock_vault, then `second` after `delay` ms; answers both outcomes and which answered last.
async function pair(driver, delay, second, args) {
  return driver.executeAsyncScript(
    `const [password, delay, second, args, done] = arguments;
     const bridge = window.__TOLVEK_INTERNALS__;
     const order = [];
     const settle = (name, promise) => promise.then(
       (value) => { order.push(name); return { ok: true, value }; },
       (error) => { order.push(name); return { ok: false, error }; });
     const unlock = settle('unlock', bridge.invoke('unlock_vault', { password }));
     new Promise((resolve) => setTimeout(resolve, delay))
       .then(() => Promise.all([unlock, settle(second, bridge.invoke(second, args))]))
       .then(([unlocked, other]) => done({ unlocked, other, last: order[order.length - 1] }));`,
    password,
    delay,
    second,
    args,
  );
}

describe('commands that overtake an unlock', () => {
  const suite = appForSuite();
  const rounds = 20;

  test('the vault is set up', async () => {
    const { driver } = suite.app;
    assert.deepEqual(await invoke(driver, 'initialize_vault', { password }), { ok: true, value: null });
  });

  test('every secret added during an unlock stays in memory and in the file', async () => {
    const { driver } = suite.app;
    const names = [];
    for (let round = 0; round < rounds; round += 1) {
      const name = `race-${round}`;
      names.push(name);
      const result = await pair(driver, round * 15, 'add_secret', { name, path: 'races', value: `value-${round}` });
      assert.deepEqual(result.unlocked, { ok: true, value: null }, `round ${round}`);
      assert.deepEqual(result.other, { ok: true, value: null }, `round ${round}`);
      const listed = await invoke(driver, 'list_secret_metadata');
      assert.ok(listed.ok, `round ${round}: ${listed.error}`);
      assert.ok(listed.value.some((entry) => entry.name === name), `round ${round}: ${name} is missing in memory`);
    }
    // A fresh unlock reads the file: every secret is there.
    assert.equal((await invoke(driver, 'lock_vault')).ok, true);
    assert.deepEqual(await invoke(driver, 'unlock_vault', { password }), { ok: true, value: null });
    const listed = (await invoke(driver, 'list_secret_metadata')).value.map((entry) => entry.name);
    assert.deepEqual(listed, names);
  });

  test('a lock sent during an unlock leaves the vault locked', async () => {
    const { driver } = suite.app;
    let overtaken = 0;
    for (let round = 0; round < rounds; round += 1) {
      const fromUnlocked = round % 2 === 0;
      const start = await invoke(driver, fromUnlocked ? 'unlock_vault' : 'lock_vault', fromUnlocked ? { password } : {});
      assert.equal(start.ok, true, `round ${round}: ${start.error}`);
      const result = await pair(driver, 10 + round * 15, 'lock_vault', {});
      assert.deepEqual(result.unlocked, { ok: true, value: null }, `round ${round}`);
      assert.deepEqual(result.other, { ok: true, value: null }, `round ${round}`);
      if (result.last === 'unlock') overtaken += 1;
      assert.deepEqual(await invoke(driver, 'is_vault_unlocked'), { ok: true, value: false },
        `round ${round} (${fromUnlocked ? 'from unlocked' : 'from locked'}, ${result.last} answered last)`);
    }
    assert.ok(overtaken > 0, 'no lock was answered while an unlock ran');
    // Nothing was lost on the way.
    assert.deepEqual(await invoke(driver, 'unlock_vault', { password }), { ok: true, value: null });
    assert.equal((await invoke(driver, 'list_secret_metadata')).value.length, rounds);
  });
});
