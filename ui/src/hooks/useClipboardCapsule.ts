import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import { type ClipboardEntry, getClipboardHistory } from '../lib/commands';

export type { ClipboardEntry };

// The capsule only reads the history and writes into the note; it never touches the system clipboard.
export function useClipboardCapsule(
  editorRef: MutableRefObject<HTMLTextAreaElement | null>,
  editorContent: string,
  saveActiveNote: (text?: string) => Promise<unknown>,
) {
  const [open, setOpenState] = useState(false);
  const [history, setHistory] = useState<ClipboardEntry[]>([]);
  const [selectedIdx, setSelectedIdx] = useState(0);
  const openRef = useRef(false);
  const contentRef = useRef(editorContent);
  contentRef.current = editorContent;

  const setOpen = useCallback((value: boolean) => {
    openRef.current = value;
    setOpenState(value);
  }, []);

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
    setOpen(!openRef.current);
    setSelectedIdx(0);
    void fetchClipboardHistory();
  }, [fetchClipboardHistory, setOpen]);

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
        next = `${contentRef.current}\n${text}`;
      }
      setOpen(false);
      // Sets the editor's text, through the field's own editing where it is shown, so Ctrl+Z takes the paste back.
      await saveActiveNote(next);
    },
    [editorRef, saveActiveNote, setOpen],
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
