import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isDialogOpen } from '../components/DialogFrame';

export type EditorField = 'text' | 'title';

const fieldSelector: Record<EditorField, string> = {
  text: '.text-textarea',
  title: '.editor-title-input',
};
const editorFields = Object.values(fieldSelector).join(', ');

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

const isCharacter = (event: KeyboardEvent) =>
  event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;

/**
 * Wraps the operations that open a note (new draft, new saved note, a row of the list) so the caret lands in the
 * editor as soon as that note is shown, and puts it there at the first start. `openNote` is the open note's file
 * name as rendered, `currentOpenNote` reads it at once. The focus goes in when it changes to none (the editor emptied for a note being made) or to another note
 * than the one open at the request, and at the latest when the operation is done. Keys typed before would still
 * go to the note being left, which is written first.
 */
export function useEditorFocus(openNote: string | null, currentOpenNote: () => string | null) {
  const wanted = useRef<{ field: EditorField; from: string | null; settled: boolean } | null>(null);
  // The open note at the last render: a change of it is a moment to focus.
  const previous = useRef(openNote);
  // Counts finished operations: the render it causes comes after the operation's own, so the field shows
  // its final value (and keeps a selection) when the focus goes in.
  const [settledCount, setSettledCount] = useState(0);
  // Characters typed while the next note is still on its way (the note being left is written first): they are
  // the new note's, and go into it once it shows instead of being lost.
  const typedAhead = useRef('');
  // The field the kept characters go into once the focus is there; until they are in, later keys join them, so
  // a key that reaches the field before the kept ones are written cannot land in front of them.
  const flushingInto = useRef<EditorField | null>(null);

  const flush = useCallback(() => {
    const field = flushingInto.current;
    const typed = typedAhead.current;
    flushingInto.current = null;
    typedAhead.current = '';
    // As if typed into the field: the engine's own editing, so the page hears an input and Ctrl+Z takes it back.
    if (field && typed !== '' && focusEditor(field)) document.execCommand('insertText', false, typed);
  }, []);

  useEffect(() => {
    focusEditor('text');
    // An operation that ended behind the unsaved-changes prompt still focuses the note that its answer opens;
    // once the user acts elsewhere, it no longer does.
    const forget = (event: Event) => {
      if (flushingInto.current) {
        if (event instanceof KeyboardEvent && isCharacter(event)) {
          event.preventDefault();
          typedAhead.current += event.key;
          return;
        }
        // Any other key or a click acts after what was typed before it.
        flush();
      }
      const want = wanted.current;
      if (!want || isDialogOpen()) return;
      if (event instanceof KeyboardEvent && !want.settled && event.target === document.body) {
        if (isCharacter(event)) {
          event.preventDefault();
          typedAhead.current += event.key;
        }
        return;
      }
      if (want.settled) {
        wanted.current = null;
        typedAhead.current = '';
      }
    };
    document.addEventListener('keydown', forget, true);
    document.addEventListener('pointerdown', forget, true);
    return () => {
      document.removeEventListener('keydown', forget, true);
      document.removeEventListener('pointerdown', forget, true);
    };
  }, [flush]);

  useLayoutEffect(() => {
    const want = wanted.current;
    if (!want) {
      previous.current = openNote;
      return;
    }
    // No note open means one is being made: the editor has just been emptied for it.
    const elsewhere = openNote === null || (want.from !== null && openNote !== want.from);
    const ready = want.settled || (openNote !== previous.current && elsewhere);
    previous.current = openNote;
    if (!ready || !focusEditor(want.field)) return;
    wanted.current = null;
    if (typedAhead.current === '') return;
    // After this commit: an input during one would be undone by the field's controlled value.
    flushingInto.current = want.field;
    setTimeout(flush, 0);
  }, [openNote, settledCount, flush]);

  return useCallback(
    <A extends unknown[]>(operation: (...args: A) => unknown, field: EditorField = 'text') =>
      async (...args: A) => {
        // A button keeps the focus after its click, and Space or Enter would press it again; the editor's fields
        // still show the note being left. Keys typed until the next note shows are kept for it.
        const active = document.activeElement;
        if (active instanceof HTMLButtonElement || (active instanceof HTMLElement && active.matches(editorFields))) {
          active.blur();
        }
        const want = { field, from: currentOpenNote(), settled: false };
        wanted.current = want;
        try {
          await operation(...args);
        } finally {
          want.settled = true;
          setSettledCount((count) => count + 1);
        }
      },
    [currentOpenNote],
  );
}
