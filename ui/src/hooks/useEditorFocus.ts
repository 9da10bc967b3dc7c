import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isDialogOpen } from '../components/DialogFrame';

export type EditorField = 'text' | 'title';

const fieldSelector: Record<EditorField, string> = {
  text: '.text-textarea',
  title: '.editor-title-input',
};

/**
 * Puts the caret into the editor's text area, or into its title with the title selected (so typing replaces a
 * generated name). Found by class, so nothing here needs a handle of the editor. An open dialog keeps the focus.
 * Answers whether the field took it.
 */
export function focusEditor(field: EditorField = 'text'): boolean {
  if (isDialogOpen()) return false;
  const element = document.querySelector<HTMLInputElement | HTMLTextAreaElement>(fieldSelector[field]);
  if (!element) return false;
  element.focus();
  if (field === 'title') element.select();
  return document.activeElement === element;
}

/**
 * Wraps the operations that open a note (new draft, new saved note, a row of the list) so the caret lands in the
 * editor as soon as that note is shown, and puts it there at the first start. `openNote` is the open note's file
 * name: when it leaves the note open at the request, the next note is on screen (or being made), and keys typed
 * from then on belong to it; before, they would still go to the note being left. With no note open at the
 * request, the caret goes in when the operation is done.
 */
export function useEditorFocus(openNote: string | null) {
  const wanted = useRef<{ field: EditorField; from: string | null; settled: boolean } | null>(null);
  const shown = useRef(openNote);
  shown.current = openNote;
  // Counts finished operations: the render it causes comes after the operation's own, so the field shows
  // its final value (and keeps a selection) when the focus goes in.
  const [settledCount, setSettledCount] = useState(0);

  useEffect(() => {
    focusEditor('text');
    // An operation that ended behind the unsaved-changes prompt still focuses the note that its answer opens;
    // once the user acts elsewhere, it no longer does.
    const forget = () => {
      if (wanted.current?.settled && !isDialogOpen()) wanted.current = null;
    };
    document.addEventListener('keydown', forget, true);
    document.addEventListener('pointerdown', forget, true);
    return () => {
      document.removeEventListener('keydown', forget, true);
      document.removeEventListener('pointerdown', forget, true);
    };
  }, []);

  useLayoutEffect(() => {
    const want = wanted.current;
    if (!want) return;
    const ready = want.settled || (want.from !== null && openNote !== want.from);
    if (ready && focusEditor(want.field)) wanted.current = null;
  }, [openNote, settledCount]);

  return useCallback(
    <A extends unknown[]>(operation: (...args: A) => unknown, field: EditorField = 'text') =>
      async (...args: A) => {
        // A button keeps the focus after its click, and Space or Enter would press it again.
        if (document.activeElement instanceof HTMLButtonElement) document.activeElement.blur();
        const want = { field, from: shown.current, settled: false };
        wanted.current = want;
        try {
          await operation(...args);
        } finally {
          want.settled = true;
          setSettledCount((count) => count + 1);
        }
      },
    [],
  );
}
