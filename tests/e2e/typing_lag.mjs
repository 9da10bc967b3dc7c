// How far the editor falls behind steady typing, beside a plain text area in the same engine and run.
// Not a test: a measurement to read. Under an X server and a session bus, from tests/e2e:
//   QUARN_BINARY=... xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node typing_lag.mjs [rounds]
// 89 keys at 25 ms each; "behind" is how many of them the field did not hold yet when the last was sent.
import { makeHome, removeHome } from './harness.mjs';
import { longNote, measureLag, openPlainTextArea, openTypingApp, startWindowManager } from './typing_support.mjs';

const rounds = Number(process.argv[2] ?? 3);
// LAG_ANCHOR=styled gives the plain text area the editor's font (with its ligatures) instead of the engine's.
const styled = process.env.LAG_ANCHOR === 'styled';
const keys = 89;
const delayMs = 25;
const subjects = [
  ['plain text area, small', (home, text) => openPlainTextArea(home, text, { styled }), 'textarea', 'small'],
  ['app, small note', (home, text) => openTypingApp(home, text), '.text-textarea', 'small'],
  ['plain text area, 100 KiB', (home, text) => openPlainTextArea(home, text, { styled }), 'textarea', 'large'],
  ['app, 100 KiB note', (home, text) => openTypingApp(home, text), '.text-textarea', 'large'],
  ['plain, 100 KiB, half width', (home, text) => openPlainTextArea(home, text, { styled, half: true }), 'textarea', 'large'],
  ['app, 100 KiB note, Split', (home, text) => openTypingApp(home, text, { view: 'Split' }), '.text-textarea', 'large'],
];
const texts = { small: 'A short note.\n', large: longNote(100 * 1024) };

const manager = await startWindowManager();
const results = new Map(subjects.map(([name]) => [name, []]));
try {
  for (let round = 0; round < rounds; round++) {
    for (const [name, open, selector, size] of subjects) {
      const home = await makeHome();
      const subject = await open(home, texts[size]);
      try {
        // A second for the page to settle after opening (the first preview, fonts).
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const result = await measureLag(subject.driver, selector, keys, delayMs);
        console.error(name, JSON.stringify(result));
        results.get(name).push(result);
      } finally {
        await subject.stop();
        await removeHome(home);
      }
    }
  }
} finally {
  manager.stop();
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`${keys} keys at ${delayMs} ms, ${rounds} rounds (median; every round)`);
for (const [name, runs] of results) {
  const behind = runs.map((r) => r.behind);
  const caught = runs.map((r) => r.catchUpMs);
  console.log(
    `${name.padEnd(28)} behind ${String(median(behind)).padStart(3)} [${behind.join(' ')}]` +
      `  all shown after ${String(median(caught)).padStart(5)} ms [${caught.join(' ')}]`,
  );
}
