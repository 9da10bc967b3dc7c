// Switching tabs in the whole page with long lists behind them: 600 secrets in the unlocked vault and the
// 1,000 notes of the workload. Each switch is a click on the tab; its frames are timed until the page is idle.
import { notes } from '../workload';
import { mountApp } from './appTyping';
import { recordFrames, sleep, stats } from './typing';

export const secretCount = 600;

export async function switchingTabs(rounds = 5) {
  const files: Record<string, string> = {};
  for (const n of notes) files[n.filename] = n.content;
  const secrets = Array.from({ length: secretCount }, (_, i) => ({
    name: `SERVICE_${i}_API_KEY`,
    path: i % 3 === 0 ? '' : `/home/user/projects/service-${i % 40}/config`,
    value: `sk-live-${i.toString(16).padStart(8, '0')}`,
  }));
  const { host, root } = mountApp({ os: 'linux', files, vaultPassword: 'bench', unlocked: true, secrets });
  for (let i = 0; i < 200 && !host.querySelector('.note-item'); i++) await sleep(50);
  await sleep(800);

  const tab = (label: string) =>
    [...host.querySelectorAll<HTMLButtonElement>('.tab-row .tab-btn')].find((b) => b.textContent === label)!;
  const shown = (label: string) =>
    label === 'Secrets' ? host.querySelectorAll('.vault-table td.key-mask').length > 0 : !host.querySelector('.vault-panel');
  const longest: Record<string, number[]> = { Secrets: [], Scratchpad: [], Saved: [] };
  for (let round = 0; round < rounds; round++) {
    for (const label of ['Secrets', 'Scratchpad', 'Secrets', 'Saved']) {
      const recording = recordFrames();
      await sleep(50);
      tab(label).click();
      for (let i = 0; i < 100 && !shown(label); i++) await sleep(20);
      await sleep(300);
      recording.stop();
      longest[label].push(Math.max(...recording.frames));
    }
  }
  root.unmount();
  host.remove();
  return { secrets: stats(longest.Secrets), scratch: stats(longest.Scratchpad), saved: stats(longest.Saved) };
}
