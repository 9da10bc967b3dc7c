// Renders preview HTML off the page's thread: marked runs in a worker, the page only sanitises its answer.
// Requests coalesce: while one text is being parsed, only the newest text waiting after it is kept, and
// superseded requests settle with null. Without workers (or once the worker fails) the same piecewise parser
// runs on the page.
import { sanitizeHtml } from './markdown';
import { createBlockRenderer, type PieceHtml } from './markdownBlocks';

export interface PreviewRenderer {
  // The sanitised HTML in segments; joined, they are renderMarkdown of the text.
  render(text: string): Promise<string[] | null>;
}

// Sanitises marked's pieces as DOMPurify sanitises their joined HTML. A piece that holds none of the note's own
// HTML is marked's balanced, escaped markup, which the HTML parser reads the same alone as in the whole text, so
// runs of such pieces are sanitised on their own and kept. The runs end after pieces picked by their content
// alone, so that an edit changes only its own run. From the first piece with the note's own HTML on (an open
// <div> or <table> there changes how everything after it parses), the rest is sanitised as one segment.
export function createPieceSanitizer(): (pieces: PieceHtml[]) => string[] {
  let kept = new Map<string, string>();
  return (pieces) => {
    const next = new Map<string, string>();
    const runs: string[] = [];
    const segments: string[] = [];
    let run = '';
    let count = 0;
    const close = () => {
      const clean = next.get(run) ?? kept.get(run) ?? sanitizeHtml(run);
      next.set(run, clean);
      runs.push(run);
      segments.push(clean);
      run = '';
      count = 0;
    };
    let i = 0;
    for (; i < pieces.length && !pieces[i].raw; i++) {
      run += pieces[i].html;
      if ((fingerprint(pieces[i].html) & 15) === 0 || ++count >= 64) close();
    }
    if (run) close();
    kept = next;
    if (i === pieces.length) return segments;
    const rest = pieces.slice(i).map((p) => p.html).join('');
    if (i === 0) return [sanitizeHtml(rest)];
    // The rest is read after the run before it, so that the parser meets it inside the body, as in the whole.
    const withLead = sanitizeHtml(runs[runs.length - 1] + rest);
    const lead = segments[segments.length - 1];
    if (!withLead.startsWith(lead)) return [sanitizeHtml(pieces.map((p) => p.html).join(''))];
    segments.push(withLead.slice(lead.length));
    return segments;
  };
}

// FNV-1a of the text: where runs of pieces end.
function fingerprint(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

interface Waiting {
  text: string;
  settle: (segments: string[] | null) => void;
}

export function createPreviewRenderer(makeWorker: (() => Worker) | null): PreviewRenderer {
  let onPage: ((text: string) => PieceHtml[]) | null = null;
  const sanitize = createPieceSanitizer();
  const renderOnPage = (text: string) => sanitize((onPage ??= createBlockRenderer())(text));

  let worker: Worker | null = null;
  try {
    worker = makeWorker?.() ?? null;
  } catch {
    worker = null;
  }
  let nextId = 0;
  let inFlight: (Waiting & { id: number }) | null = null;
  let queued: Waiting | null = null;

  const send = (request: Waiting) => {
    if (!worker) {
      request.settle(renderOnPage(request.text));
      return;
    }
    inFlight = { ...request, id: ++nextId };
    worker.postMessage({ id: inFlight.id, text: request.text });
  };

  const sendQueued = () => {
    const next = queued;
    queued = null;
    if (next) send(next);
  };

  const fail = () => {
    worker?.terminate();
    worker = null;
    const stranded = inFlight;
    inFlight = null;
    if (stranded && !queued) send(stranded);
    else stranded?.settle(null);
    sendQueued();
  };

  if (worker) {
    worker.onmessage = (event: MessageEvent<{ id: number; pieces: PieceHtml[] }>) => {
      const done = inFlight;
      if (!done || event.data.id !== done.id) return;
      inFlight = null;
      if (queued) {
        done.settle(null);
        sendQueued();
      } else {
        done.settle(sanitize(event.data.pieces));
      }
    };
    worker.onerror = fail;
    worker.onmessageerror = fail;
  }

  return {
    render(text) {
      return new Promise((settle) => {
        const request = { text, settle };
        if (inFlight) {
          queued?.settle(null);
          queued = request;
        } else {
          send(request);
        }
      });
    },
  };
}

let shared: PreviewRenderer | null = null;

export function previewRenderer(): PreviewRenderer {
  shared ??= createPreviewRenderer(
    typeof Worker === 'undefined'
      ? null
      : () => new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module', name: 'preview' }),
  );
  return shared;
}
