// The Markdown parser and sanitiser are not part of the first screen (the editor opens in Edit): they load on
// first use, as their own chunk, so that start-up does not parse them.
type Markdown = typeof import('./markdown');
type Renderer = typeof import('./previewRenderer');

let markdown: Markdown | null = null;
let markdownLoading: Promise<Markdown> | null = null;
let rendererLoading: Promise<Renderer> | null = null;

export function loadMarkdown(): Promise<Markdown> {
  markdownLoading ??= import('./markdown').then((loaded) => (markdown = loaded));
  return markdownLoading;
}

// The module once it has loaded, for the renders that cannot wait (null until then).
export function loadedMarkdown(): Markdown | null {
  return markdown;
}

export function loadPreviewRenderer(): Promise<Renderer> {
  rendererLoading ??= import('./previewRenderer');
  return rendererLoading;
}
