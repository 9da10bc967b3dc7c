import { useEffect, useMemo, useState } from 'react';
import { renderMarkdown } from '../lib/markdown';
import { type EditorView, previewDebounceMs } from '../lib/notes';
import { joinSegments, previewRenderer } from '../lib/previewRenderer';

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

export function usePreviewHtml(text: string, view: EditorView): string {
  const delayed = useDelayedPreviewText(text, view);

  const [parsed, setParsed] = useState('');
  useEffect(() => {
    if (!useWorker || view === 'edit') return;
    let current = true;
    void previewRenderer()
      .render(delayed)
      .then((segments) => {
        if (current && segments !== null) setParsed(joinSegments(segments));
      });
    return () => {
      current = false;
    };
  }, [delayed, view]);

  const rendered = useMemo(() => (useWorker || view === 'edit' ? '' : renderMarkdown(delayed)), [delayed, view]);
  if (view === 'edit') return '';
  return useWorker ? parsed : rendered;
}
