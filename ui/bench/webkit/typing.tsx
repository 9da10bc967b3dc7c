// Typing into a 100 KiB note in Split, as the editor and its preview do it: keys every 60 ms in bursts, each
// burst followed by a pause. Measures every frame's length (animation frame to animation frame), how late each
// key is handled, and how long after the 150 ms pause the preview shows the burst's text.
import { useMemo, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MarkdownPreview } from '../../src/components/MarkdownPreview';
import { useDelayedPreviewText, usePreviewHtml } from '../../src/hooks/usePreviewHtml';
import { renderMarkdown } from '../../src/lib/markdown';
import { type EditorView, previewDebounceMs } from '../../src/lib/notes';

// The preview as the build before this one had it: rendered on the page's thread into a plain pane.
function useSameThreadPreviewHtml(text: string, view: EditorView): string {
  const delayed = useDelayedPreviewText(text, view);
  return useMemo(() => (view === 'edit' ? '' : renderMarkdown(delayed)), [delayed, view]);
}

type Variant = 'text-only' | 'same-thread' | 'worker';

function Editor({ variant, note }: { variant: Variant; note: string }) {
  const [text, setText] = useState(note);
  const view = variant === 'text-only' ? 'edit' : 'split';
  // One variant per mounted editor: each pane runs the preview hook of its own variant only.
  const usePreview = variant === 'worker' ? usePreviewHtml : useSameThreadPreviewHtml;
  const html = usePreview(text, view);
  return (
    <div className="editor-body editor-body-split" style={{ height: '600px' }}>
      <div className="editor-text-pane">
        <textarea className="text-textarea" value={text} onChange={(e) => setText(e.target.value)} />
      </div>
      {variant === 'text-only' ? null : variant === 'worker' ? (
        <MarkdownPreview html={html} />
      ) : (
        <div className="markdown-preview" dangerouslySetInnerHTML={{ __html: html }} />
      )}
    </div>
  );
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function previewText(host: HTMLElement): string {
  const inner = host.querySelector('.markdown-preview-content')?.shadowRoot?.querySelector('.markdown-body');
  return (inner ?? host.querySelector('.markdown-preview'))?.textContent ?? '';
}

export function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  return {
    count: values.length,
    max: sorted.at(-1) ?? 0,
    p50: sorted[Math.floor(sorted.length / 2)] ?? 0,
    p95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    over50: values.filter((v) => v > 50).length,
  };
}

// Every frame's length from now until stop() (animation frame to animation frame).
export function recordFrames() {
  const frames: number[] = [];
  let running = true;
  let last = performance.now();
  const frame = (now: number) => {
    frames.push(now - last);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame((now) => {
    last = now;
    requestAnimationFrame(frame);
  });
  return { frames, stop: () => void (running = false) };
}

// Bursts of keys into the text area under `host`, inside a heading's text of the note (so that the typed word
// shows as text in a preview): a key as the text area gets it, the character going in at the caret and the page
// seeing an input event. `afterBurst` runs after each burst with the burst's word and its last key's time.
export async function typeBursts(
  host: HTMLElement,
  note: string,
  bursts: number,
  keysPerBurst: number,
  afterBurst: (word: string, lastKey: number) => Promise<void> = async () => undefined,
) {
  const keyDelays: number[] = [];
  // The engine's edit and the page's input handler, up to the frame that shows it.
  const keyWork: number[] = [];
  const at = note.indexOf('## Section', note.length / 2) + 3;
  for (let burst = 0; burst < bursts; burst++) {
    const word = `zq${burst}x`.padEnd(keysPerBurst, 'y');
    let lastKey = 0;
    for (let k = 0; k < keysPerBurst; k++) {
      const due = performance.now() + 60;
      await sleep(60);
      lastKey = performance.now();
      keyDelays.push(lastKey - due);
      const area = host.querySelector('textarea')!;
      area.focus();
      area.setSelectionRange(at + k, at + k);
      const start = performance.now();
      document.execCommand('insertText', false, word[k]);
      keyWork.push(performance.now() - start);
    }
    await afterBurst(word, lastKey);
    await sleep(400);
  }
  return { keyDelays, keyWork };
}

export async function typingInSplit(variant: Variant, note: string, bursts = 4, keysPerBurst = 12) {
  const host = document.createElement('div');
  host.style.width = '1100px';
  document.body.append(host);
  const root = createRoot(host);
  const render = () => flushSync(() => root.render(<Editor variant={variant} note={note} />));

  // Frames from the moment the view opens, until the end.
  const recording = recordFrames();
  const frames = recording.frames;

  const waitForPreview = async (word: string, from: number) => {
    for (;;) {
      if (previewText(host).includes(word)) return performance.now() - from;
      if (performance.now() - from > 10_000) return Infinity;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
  };

  const opened = performance.now();
  render();
  const firstPreview = variant === 'text-only' ? 0 : (await waitForPreview('Section 1', opened)) - previewDebounceMs;

  // Typing starts once the opened view has settled; frames until then count as the opening's.
  await sleep(500);
  const openingFrames = frames.splice(0);
  const toPreview: number[] = [];
  const { keyDelays, keyWork } = await typeBursts(host, note, bursts, keysPerBurst, async (word, lastKey) => {
    if (variant !== 'text-only') toPreview.push((await waitForPreview(word, lastKey)) - previewDebounceMs);
  });
  recording.stop();
  root.unmount();
  host.remove();
  return { openingFrames: stats(openingFrames), frames: stats(frames), keyDelays: stats(keyDelays), keyWork: stats(keyWork), firstPreview, toPreview: stats(toPreview) };
}
