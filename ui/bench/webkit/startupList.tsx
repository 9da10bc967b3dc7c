// The page's start with a long list: from the moment the core's list_notes answer is in the page (its JSON
// text, 10,000 notes of 4 KiB) until the list is in the document and a frame is drawn after it, as the shell's
// own probe sees it. The same start with no notes is the anchor; the JSON.parse of the answer is timed alone, and
// so is the search over the list.
import { filterNotes } from '../../src/lib/notes';
import { makeNotes, queries } from '../workload';
import { mountApp } from './appTyping';
import { recordFrames, sleep, stats } from './typing';

export const listedCount = 10_000;

// The shell's probe, started when the answer is in: the rows (the empty text for no notes) in the document,
// then one more frame.
function painted(host: HTMLElement, rows: string): Promise<number> {
  return new Promise((done) => {
    const frame = (then: () => void) => requestAnimationFrame(() => setTimeout(then, 0));
    const tick = () => frame(() => (host.querySelector(rows) ? frame(() => done(performance.now())) : tick()));
    tick();
  });
}

async function startOnce(answer: string) {
  let answeredAt = 0;
  let listings = 0;
  let probe: Promise<number> | undefined;
  const recording = recordFrames();
  const page = { host: null as HTMLElement | null };
  const { host, root, shell } = mountApp({ os: 'linux' }, (fake) =>
    // The answer comes in a task of its own, as from the shell, and the bridge parses its text.
    fake.on(
      'list_notes',
      () =>
        new Promise((resolve) =>
          setTimeout(() => {
            listings += 1;
            if (listings === 1) {
              answeredAt = performance.now();
              probe = painted(page.host!, answer === '[]' ? '.note-list-empty' : '.note-item');
              resolve(JSON.parse(answer));
            } else {
              // The start-up sequence's second listing (once the first note is open) takes the core another
              // round trip of the whole answer: it comes after the paint.
              void probe!.then(() => setTimeout(() => resolve(JSON.parse(answer)), 0));
            }
          }, 0),
        ),
    ),
  );
  page.host = host;
  for (let i = 0; i < 500 && !probe; i++) await sleep(10);
  const paintedAt = await probe!;
  // The start-up sequence runs again once the first note is open; the page is idle after it.
  for (let i = 0; i < 200 && shell.callsOf('is_vault_initialized').length < 2 && listings > 0; i++) await sleep(20);
  await sleep(300);
  recording.stop();
  root.unmount();
  host.remove();
  return { toPainted: paintedAt - answeredAt, longestFrame: Math.max(...recording.frames), listings };
}

export async function startingWithList(rounds = 5) {
  // Lines start with a capital, as written text does: lowercasing then makes a copy of each text.
  const listed = makeNotes(listedCount).map((note) => ({
    ...note,
    content: note.content.replace(/\n(\w)/g, (_, first: string) => `\n${first.toUpperCase()}`),
  }));
  const full = JSON.stringify(listed);
  const parse: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    JSON.parse(full);
    parse.push(performance.now() - start);
  }
  const empty: number[] = [];
  const withList: number[] = [];
  const frames: number[] = [];
  let listings = 0;
  for (let i = 0; i < rounds; i++) {
    empty.push((await startOnce('[]')).toPainted);
    const run = await startOnce(full);
    withList.push(run.toPainted);
    frames.push(run.longestFrame);
    listings = run.listings;
    await sleep(200);
  }
  // The sidebar's search over the list as typed, a fresh list (as after a listing) each round.
  const search: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const list = JSON.parse(full);
    for (const query of queries) {
      const start = performance.now();
      filterNotes(list, query, i % 2 ? 'scratch' : 'vault');
      search.push(performance.now() - start);
    }
  }
  return {
    search: stats(search),
    answerMiB: full.length / 1024 / 1024,
    parse: stats(parse),
    empty: stats(empty),
    listed: stats(withList),
    longestFrame: stats(frames),
    listings,
  };
}
