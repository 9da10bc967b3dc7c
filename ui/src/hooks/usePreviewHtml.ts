import { useEffect, useMemo, useState } from 'react';
import { renderMarkdown } from '../lib/markdown';
import { type EditorView, previewDebounceMs } from '../lib/notes';

export function usePreviewHtml(text: string, view: EditorView): string {
  const [delayed, setDelayed] = useState('');
  useEffect(() => {
    if (view === 'edit') return;
    const timer = setTimeout(() => setDelayed(text), previewDebounceMs);
    return () => clearTimeout(timer);
  }, [text, view]);
  return useMemo(() => (view === 'edit' ? '' : renderMarkdown(delayed)), [delayed, view]);
}
