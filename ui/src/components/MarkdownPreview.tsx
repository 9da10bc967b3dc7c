import { useLayoutEffect, useRef } from 'react';
import { segmentsOf } from '../lib/previewSegments';
import previewSheet from './markdownPreview.css?inline';

interface Shown {
  segments: string[];
  nodes: Node[][];
}

function parsed(html: string): Node[] {
  const box = document.createElement('div');
  box.innerHTML = html;
  return [...box.childNodes];
}

// Brings the body from what it shows to the new segments, replacing only those between the unchanged first and
// last ones: the body then holds what setting its inner HTML to the joined segments gives.
function update(body: HTMLElement, shown: Shown, segments: string[]): Shown {
  const old = shown.segments;
  let head = 0;
  while (head < old.length && head < segments.length && old[head] === segments[head]) head++;
  let tail = 0;
  while (
    tail < old.length - head &&
    tail < segments.length - head &&
    old[old.length - 1 - tail] === segments[segments.length - 1 - tail]
  )
    tail++;
  for (const nodes of shown.nodes.slice(head, old.length - tail)) for (const node of nodes) body.removeChild(node);
  const anchor = shown.nodes.slice(old.length - tail).flat()[0] ?? null;
  const fresh = segments.slice(head, segments.length - tail).map(parsed);
  for (const nodes of fresh) for (const node of nodes) body.insertBefore(node, anchor);
  return {
    segments,
    nodes: [...shown.nodes.slice(0, head), ...fresh, ...shown.nodes.slice(old.length - tail)],
  };
}

// The preview pane. The note's HTML lives in a shadow root of an element inside the pane: its <style> blocks
// style only that tree (and at most, through :host, that inner element), while the pane itself, which the app's
// sheet contains and clips, stays out of the note's reach.
export function MarkdownPreview({ html }: { html: string }) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const shown = useRef<Shown>({ segments: [], nodes: [] });

  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host || bodyRef.current) return;
    const root = host.shadowRoot ?? host.attachShadow({ mode: 'open' });
    const sheet = document.createElement('style');
    sheet.textContent = previewSheet;
    const body = document.createElement('div');
    body.className = 'markdown-body';
    root.replaceChildren(sheet, body);
    bodyRef.current = body;
  }, []);

  useLayoutEffect(() => {
    if (bodyRef.current) shown.current = update(bodyRef.current, shown.current, segmentsOf(html));
  }, [html]);

  return (
    <div className="markdown-preview">
      <div className="markdown-preview-content" ref={hostRef} />
    </div>
  );
}
