// Typing into a 100 KiB note in the whole page (Edit view, the app's own state, auto-save and sidebar), with
// 1,000 other notes listed: the page's per-key work on top of the text area's own.
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import App from '../../src/App';
import { FakeShell, type FakeShellOptions } from '../../src/test/fakeShell';
import { notes } from '../workload';
import { recordFrames, sleep, stats, typeBursts } from './typing';

// The whole page in a 1280x800 box, its core the in-memory shell with these notes, settings and vault
// (`setUp` may change the shell's answers before the page starts).
export function mountApp(options: FakeShellOptions, setUp: (shell: FakeShell) => void = () => undefined) {
  const shell = new FakeShell(options);
  setUp(shell);
  const host = document.createElement('div');
  Object.assign(host.style, { width: '1280px', height: '800px', display: 'flex' });
  document.body.append(host);
  const root = createRoot(host);
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
  return { host, root, shell };
}

export async function typingInApp(note: string, os: 'linux' | 'windows', bursts = 4, keysPerBurst = 12) {
  const files: Record<string, string> = {};
  for (const n of notes) files[n.filename] = n.content;
  // Listed last, so it is the newest note and opens at start.
  files['vault_Big_note.md'] = note;
  const { host, root } = mountApp({ os, files, settings: { 'tolvek-line-numbers': 'true' } });
  for (let i = 0; i < 200 && host.querySelector('textarea')?.value !== note; i++) await sleep(50);
  await sleep(800);

  const recording = recordFrames();
  const { keyDelays, keyWork } = await typeBursts(host, note, bursts, keysPerBurst);
  // The last auto-save runs in the frames too.
  await sleep(1000);
  recording.stop();
  // The page's own part of a key: its input handler and render for one more character, the engine's edit and
  // layout left out (the value is put in before the clock starts; the layout comes after it stops).
  const area = host.querySelector('textarea')!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  const handler: number[] = [];
  for (let i = 0; i < 30; i++) {
    setValue.call(area, `${area.value}x`);
    const start = performance.now();
    area.dispatchEvent(new Event('input', { bubbles: true }));
    handler.push(performance.now() - start);
    void area.offsetHeight;
    await sleep(20);
  }
  root.unmount();
  host.remove();
  return { frames: stats(recording.frames), keyDelays: stats(keyDelays), keyWork: stats(keyWork), handler: stats(handler) };
}
