import { useCallback, useState, type MutableRefObject } from 'react';
import { type ClipboardEntry, getClipboardHistory } from '../lib/commands';
import { createValue, useSelected } from '../state/store';

export type { ClipboardEntry };

// The capsule only reads the history and writes into the note; it never touches the system clipboard.
export function useClipboardCapsule(
  editorRef: MutableRefObject<HTMLTextAreaElement | null>,
  // Read when an entry is pasted: typing does not render the page.
  editorContent: () => string,
  saveActiveNote: (text?: string) => Promise<unknown>,
) {
  // Read at once by a toggle right after another, so that it sees the first one's result.
  const [openValue] = useState(() => createValue(false));
  const open = useSelected(openValue, (shown) => shown);
  const [history, setHistory] = useState<ClipboardEntry[]>([]);
  const [selectedIdx, setSelectedIdx] = useState(0);
  const setOpen = openValue.set;

  const fetchClipboardHistory = useCallback(async () => {
    try {
      setHistory(await getClipboardHistory());
    } catch (error) {
      console.error('Failed to load clipboard history:', error);
    }
  }, []);

  const openCapsule = useCallback(() => {
    setOpen(true);
    setSelectedIdx(0);
    void fetchClipboardHistory();
  }, [fetchClipboardHistory, setOpen]);

  const toggleCapsule = useCallback(() => {
    setOpen(!openValue.get());
    setSelectedIdx(0);
    void fetchClipboardHistory();
  }, [fetchClipboardHistory, openValue, setOpen]);

  const closeCapsule = useCallback(() => setOpen(false), [setOpen]);

  const pasteFromHistory = useCallback(
    async (text: string) => {
      const area = editorRef.current;
      let next: string;
      if (area) {
        const { value, selectionStart, selectionEnd } = area;
        next = value.slice(0, selectionStart) + text + value.slice(selectionEnd);
        const caret = selectionStart + text.length;
        // React writes the new value on its next render, which moves the caret to the end; put it after the entry.
        requestAnimationFrame(() => {
          if (editorRef.current === area && area.value === next) area.setSelectionRange(caret, caret);
        });
      } else {
        next = `${editorContent()}\n${text}`;
      }
      setOpen(false);
      // Sets the editor's text, through the field's own editing where it is shown, so Ctrl+Z takes the paste back.
      await saveActiveNote(next);
    },
    [editorContent, editorRef, saveActiveNote, setOpen],
  );

  return {
    open,
    setOpen,
    history,
    selectedIdx,
    setSelectedIdx,
    fetchClipboardHistory,
    openCapsule,
    toggleCapsule,
    closeCapsule,
    pasteFromHistory,
  };
}

export type CapsuleState = ReturnType<typeof useClipboardCapsule>;
