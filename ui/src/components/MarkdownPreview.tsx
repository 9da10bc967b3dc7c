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

// A heading's anchor as the usual Markdown sites make it: "Release Notes!" is "release-notes".
function slugOf(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, '')
    .replace(/\s/g, '-');
}

// What a "#name" link in the note points at: an element with that id or name, else a heading of that slug.
function anchorTarget(root: ShadowRoot, name: string): Element | null {
  const byId = root.getElementById(name);
  if (byId) return byId;
  for (const element of root.querySelectorAll('[name]')) if (element.getAttribute('name') === name) return element;
  const slug = slugOf(name);
  for (const heading of root.querySelectorAll('h1, h2, h3, h4, h5, h6')) {
    if (slugOf(heading.textContent ?? '') === slug) return heading;
  }
  return null;
}

function fragmentName(href: string): string {
  try {
    return decodeURIComponent(href.slice(1));
  } catch {
    return href.slice(1);
  }
}

// A link in the note never moves the page: "#name" scrolls within the preview (the document cannot see into the
// shadow root), any other address of the app's own does nothing. Links elsewhere go on to the shell's opener.
function onLinkClick(root: ShadowRoot, event: MouseEvent) {
  if (event.defaultPrevented || event.button !== 0) return;
  const anchor = event.composedPath().find((node): node is HTMLAnchorElement => node instanceof HTMLAnchorElement);
  const href = anchor?.getAttribute('href');
  if (!anchor || href === null || href === undefined) return;
  if (href.startsWith('#')) {
    event.preventDefault();
    anchorTarget(root, fragmentName(href))?.scrollIntoView({ block: 'start' });
    return;
  }
  let url: URL;
  try {
    url = new URL(href, window.location.href);
  } catch {
    event.preventDefault();
    return;
  }
  if (url.origin === window.location.origin) event.preventDefault();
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
    const root = hostRef.current?.shadowRoot;
    if (!root) return;
    const click = (event: Event) => onLinkClick(root, event as MouseEvent);
    root.addEventListener('click', click);
    return () => root.removeEventListener('click', click);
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
