// Builds the benchmark page, serves it on loopback and runs it in WebKitGTK's MiniBrowser under Xvfb.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const browser = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/libexec/webkit2gtk-4.1/MiniBrowser'].find(
  existsSync,
);
if (!browser) {
  console.error('MiniBrowser of WebKitGTK 4.1 not found');
  process.exit(1);
}

const outDir = mkdtempSync(join(tmpdir(), 'quarn-page-bench-'));
await build({
  root: join(here, 'webkit'),
  base: './',
  logLevel: 'warn',
  configFile: false,
  esbuild: { jsx: 'automatic' },
  worker: { format: 'es' },
  build: { outDir, emptyOutDir: true, target: 'es2022' },
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
let child;
const result = new Promise((resolve, reject) => {
  const server = createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/result') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        res.end();
        server.close();
        resolve(JSON.parse(body));
      });
      return;
    }
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '') || 'index.html';
    const file = join(outDir, path);
    if (!file.startsWith(outDir) || !existsSync(file)) {
      res.statusCode = 404;
      res.end();
      return;
    }
    res.setHeader('Content-Type', types[extname(file)] ?? 'application/octet-stream');
    res.end(readFileSync(file));
  });
  server.listen(0, '127.0.0.1', () => {
    const only = process.env.PAGE_BENCH_ONLY ? `?only=${encodeURIComponent(process.env.PAGE_BENCH_ONLY)}` : '';
    const url = `http://127.0.0.1:${server.address().port}/index.html${only}`;
    child = spawn('xvfb-run', ['-a', browser, url], {
      detached: true,
      stdio: 'ignore',
      env: { ...process.env, NO_AT_BRIDGE: '1' },
    });
    child.on('error', reject);
  });
  setTimeout(() => reject(new Error('no result from the browser within 300 s')), 300_000).unref();
});

try {
  const figures = await result;
  const row = (name, r) =>
    console.log(`${name.padEnd(44)} mean ${r.mean.toFixed(2).padStart(7)} ms  p50 ${r.p50.toFixed(2).padStart(7)} ms  p95 ${r.p95.toFixed(2).padStart(7)} ms  (${r.runs} runs)`);
  console.log(figures.userAgent);
  if (figures.filter) {
    row('filter 1,000 notes of 4 KiB', figures.filter);
    row('filter + render the sidebar rows + layout', figures.filterAndRender);
    row('marked alone, 100 KiB', figures.markedOnly);
    row('DOMPurify alone, its HTML', figures.purifyOnly);
    row('renderMarkdown of a 100 KiB note', figures.renderMarkdown);
    row('renderMarkdown of its first 25 KiB', figures.renderMarkdown25k);
    row('preview pane update (render + layout)', figures.previewPaneUpdate);
    row('piecewise marked, 100 KiB after one edit', figures.piecewiseEdit);
  }
  if (figures.startup) {
    const s = figures.startup;
    const ms = (f) => `p50 ${f.p50.toFixed(0).padStart(5)} ms  longest ${f.max.toFixed(0).padStart(5)} ms`;
    console.log(`starting the whole page with ${s.listedCount} notes of 4 KiB (answer ${s.answerMiB.toFixed(1)} MiB of JSON), ${s.parse.count} starts:`);
    console.log(`  ${'JSON.parse of the answer alone'.padEnd(40)} ${ms(s.parse)}`);
    console.log(`  ${'answer to painted, no notes (anchor)'.padEnd(40)} ${ms(s.empty)}`);
    console.log(`  ${'answer to painted, with the list'.padEnd(40)} ${ms(s.listed)}  ratio ${(s.listed.p50 / s.empty.p50).toFixed(2)}x`);
    console.log(`  ${'search keystroke over the list'.padEnd(40)} ${ms(s.search)}  (${s.search.count} keys)`);
    console.log(`  ${'longest frame of the start'.padEnd(40)} ${ms(s.longestFrame)}  (list_notes answered ${s.listings} times)`);
  }
  if (figures.tabs) {
    const t = figures.tabs;
    console.log(`switching tabs in the whole page (${t.secretCount} secrets unlocked, 1,000 notes), longest frame of each switch:`);
    const tab = (name, f) =>
      console.log(`  ${name.padEnd(30)} longest ${f.max.toFixed(0).padStart(5)} ms  p50 ${f.p50.toFixed(0).padStart(5)} ms  (${f.over50} of ${f.count} switches over 50 ms)`);
    tab(`to Secrets (${t.secretCount} rows)`, t.secrets);
    tab('to Scratchpad (500 notes)', t.scratch);
    tab('to Saved (500 notes)', t.saved);
  }
  if (figures.typing) {
    console.log('typing into a 100 KiB note in Split (keys every 60 ms, 4 bursts of 12 keys):');
    const typing = (name, t) =>
      console.log(
        `  ${name.padEnd(30)} typing: longest frame ${t.frames.max.toFixed(0).padStart(5)} ms (p95 ${t.frames.p95.toFixed(0)} ms, ` +
          `${t.frames.over50} of ${t.frames.count} over 50 ms); key handled late by up to ${t.keyDelays.max.toFixed(0)} ms; ` +
          `edit + input handler p50 ${t.keyWork.p50.toFixed(0)} ms; ` +
          (t.toPreview.count
            ? `preview after the pause: longest ${t.toPreview.max.toFixed(0)} ms; opening Split: preview after ` +
              `${t.firstPreview.toFixed(0)} ms, longest frame ${t.openingFrames.max.toFixed(0)} ms`
            : 'no preview'),
      );
    typing('text area alone (Edit view)', figures.typing.textOnly);
    if (figures.typing.sameThread) typing('build before (page thread)', figures.typing.sameThread);
    if (figures.typing.worker) typing('this build (worker + pieces)', figures.typing.worker);
    console.log('typing into a 100 KiB note in the whole page (Edit view, 1,000 more notes listed, auto-save), beside the text area alone:');
    const app = (name, t) =>
      console.log(
        `  ${name.padEnd(30)} typing: longest frame ${t.frames.max.toFixed(0).padStart(5)} ms (p95 ${t.frames.p95.toFixed(0)} ms, ` +
          `${t.frames.over50} of ${t.frames.count} over 50 ms); key handled late by up to ${t.keyDelays.max.toFixed(0)} ms; ` +
          `edit + input handler p50 ${t.keyWork.p50.toFixed(0)} ms, longest ${t.keyWork.max.toFixed(0)} ms; ` +
          `the page's handler and render alone p50 ${t.handler.p50.toFixed(1)} ms, longest ${t.handler.max.toFixed(1)} ms`,
      );
    app('this build, Linux shell', figures.typing.appLinux);
    app('this build, line-number gutter', figures.typing.appWindows);
  }
} finally {
  if (child?.pid) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
  rmSync(outDir, { recursive: true, force: true });
}
