import { useEffect, useMemo, useState } from 'react';
import type { EditorText } from '../lib/editorText';
import { loadedMarkdown, loadMarkdown, loadPreviewRenderer } from '../lib/markdownLoader';
import { type EditorView, previewDebounceMs } from '../lib/notes';
import { joinSegments } from '../lib/previewSegments';

// Where the page has workers, the HTML arrives once the worker has parsed the delayed copy (the newest one
// wins); without them it is rendered at once, as one render on the page.
const useWorker = typeof Worker !== 'undefined';

// The delayed copy of the text: it takes the text 150 ms after its last change, never in Edit.
export function useDelayedPreviewText(text: string, view: EditorView): string {
  const [delayed, setDelayed] = useState('');
  useEffect(() => {
    if (view === 'edit') return;
    const timer = setTimeout(() => setDelayed(text), previewDebounceMs);
    return () => clearTimeout(timer);
  }, [text, view]);
  return delayed;
}

// The same for the editor's text, listened to directly: a key press only restarts the timer and renders nothing.
export function useDelayedEditorText(text: EditorText, view: EditorView): string {
  const [delayed, setDelayed] = useState('');
  useEffect(() => {
    if (view === 'edit') return;
    const take = () => setDelayed(text.get());
    let timer = setTimeout(take, previewDebounceMs);
    const unsubscribe = text.subscribe(() => {
      clearTimeout(timer);
      timer = setTimeout(take, previewDebounceMs);
    });
    return () => {
      clearTimeout(timer);
      unsubscribe();
    };
  }, [text, view]);
  return delayed;
}

export function usePreviewHtml(text: string, view: EditorView): string {
  return useRenderedPreview(useDelayedPreviewText(text, view), view);
}

export function useEditorPreviewHtml(text: EditorText, view: EditorView): string {
  return useRenderedPreview(useDelayedEditorText(text, view), view);
}

function useRenderedPreview(delayed: string, view: EditorView): string {
  const [parsed, setParsed] = useState('');
  useEffect(() => {
    if (!useWorker || view === 'edit') return;
    let current = true;
    void loadPreviewRenderer()
      .then((module) => module.previewRenderer().render(delayed))
      .then((segments) => {
        if (current && segments !== null) setParsed(joinSegments(segments));
      });
    return () => {
      current = false;
    };
  }, [delayed, view]);

  // Without workers: rendered on the page once the parser has loaded (a render again when it arrives).
  const [, setMarkdownArrived] = useState(false);
  const markdown = useWorker || view === 'edit' ? null : loadedMarkdown();
  useEffect(() => {
    if (useWorker || view === 'edit' || markdown) return;
    void loadMarkdown().then(() => setMarkdownArrived(true));
  }, [markdown, view]);
  const rendered = useMemo(() => (markdown ? markdown.renderMarkdown(delayed) : ''), [delayed, markdown]);
  if (view === 'edit') return '';
  return useWorker ? parsed : rendered;
}
