// Runs in WebKitGTK: times the search keystroke and the 100 KiB preview including style and layout,
// then posts the figures to the script that served the page.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import '../../src/styles.css';
import { NoteList } from '../../src/components/Sidebar';
import { markdownToHtml, renderMarkdown, sanitizeHtml } from '../../src/lib/markdown';
import { createBlockRenderer } from '../../src/lib/markdownBlocks';
import { filterNotes } from '../../src/lib/notes';
import { note100k, noteListProps, notes, queries } from '../workload';
import { typingInApp } from './appTyping';
import { listedCount, startingWithList } from './startupList';
import { secretCount, switchingTabs } from './tabSwitch';
import { typingInSplit } from './typing';

function measure(runs: number, body: (i: number) => void) {
  for (let i = 0; i < 3; i++) body(i);
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    body(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / runs;
  return { runs, mean, p50: times[Math.floor(runs / 2)], p95: times[Math.floor(runs * 0.95)] };
}

const root = document.getElementById('root')!;
root.className = 'app-container';
const sidebarHost = document.createElement('div');
const preview = document.createElement('div');
preview.className = 'markdown-preview';
root.append(sidebarHost, preview);
const sidebar = createRoot(sidebarHost);

const html100k = markdownToHtml(note100k);

// `?only=typing` runs the typing figures alone, `?only=tabs` the tab switches alone, `?only=startup` the start with
// a long list alone (PAGE_BENCH_ONLY=... for the script).
const only = new URLSearchParams(location.search).get('only');
const onlyTyping = only === 'typing';
const results = only ? { userAgent: navigator.userAgent } : {
  userAgent: navigator.userAgent,
  filter: measure(200, (i) => void filterNotes(notes, queries[i % queries.length], i % 2 ? 'scratch' : 'vault')),
  filterAndRender: measure(60, (i) => {
    const query = queries[i % queries.length];
    flushSync(() =>
      sidebar.render(
        <aside className="sidebar">
          <NoteList {...noteListProps} notes={filterNotes(notes, query, 'scratch')} />
        </aside>,
      ),
    );
    void sidebarHost.offsetHeight;
  }),
  markedOnly: measure(10, () => void markdownToHtml(note100k)),
  purifyOnly: measure(30, () => void sanitizeHtml(html100k)),
  renderMarkdown: measure(10, () => void renderMarkdown(note100k)),
  piecewiseEdit: (() => {
    const render = createBlockRenderer();
    return measure(30, (i) => void render(`${note100k.slice(0, 50_000)}${'x'.repeat(i + 1)}${note100k.slice(50_000)}`));
  })(),
  renderMarkdown25k: measure(30, () => void renderMarkdown(note100k.slice(0, 25 * 1024))),
  previewPaneUpdate: measure(10, (i) => {
    preview.innerHTML = renderMarkdown(i % 2 ? note100k : `${note100k}\n\nedit ${i}`);
    void preview.offsetHeight;
  }),
};

// The typing runs need the page to themselves: the pane of the figures above goes first.
preview.remove();
sidebarHost.remove();
const startup = only && only !== 'startup' ? undefined : { listedCount, ...(await startingWithList()) };
const tabs = only && only !== 'tabs' ? undefined : { secretCount, ...(await switchingTabs()) };
const typing = only && only !== 'typing' ? undefined : {
  textOnly: await typingInSplit('text-only', note100k),
  ...(onlyTyping
    ? {}
    : { sameThread: await typingInSplit('same-thread', note100k), worker: await typingInSplit('worker', note100k) }),
  appLinux: await typingInApp(note100k, 'linux'),
  appWindows: await typingInApp(note100k, 'windows'),
};

void fetch('/result', { method: 'POST', body: JSON.stringify({ ...results, startup, tabs, typing }) });
