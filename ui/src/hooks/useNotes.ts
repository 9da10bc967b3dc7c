import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { confirmQuit, invokeCommand, isWindowsShell, windowFacade } from '../lib/bridge';
import {
  draftTitle,
  feedbackMs,
  lineNumbersFor,
  type NoteInfo,
  saveDebounceMs,
  savedNoteTitle,
  stripMarkerLine,
  type Tab,
} from '../lib/notes';

export type SaveFeedback = 'Saved' | 'Draft saved' | 'Save failed';

export interface SaveOptions {
  promoteToSaved?: boolean;
}

export interface CloseOptions {
  // The Discard answer of the unsaved-changes prompt quits without the save step.
  skipSave?: boolean;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  preventDefault(): void;
  stopPropagation(): void;
}

const untitled = 'Untitled note';

// `previous` is the list's answer order: the written note first, the note's old file name dropped.
function putFirst(notes: NoteInfo[], note: NoteInfo, previous: string | null = null): NoteInfo[] {
  return [note, ...notes.filter((n) => n.filename !== note.filename && (previous === null || n.filename !== previous))];
}

export function useNotes(
  activeTabRef: MutableRefObject<Tab>,
  setActiveTab: (tab: Tab) => void,
  quittingRef: MutableRefObject<boolean>,
) {
  const [notes, setNotes] = useState<NoteInfo[]>([]);
  const [selectedNote, setSelectedNoteState] = useState<NoteInfo | null>(null);
  const [editorTitle, setEditorTitleState] = useState('');
  const [editorContent, setEditorContentState] = useState('');
  const [isEphemeral, setIsEphemeralState] = useState(true);
  const [saveFeedback, setSaveFeedback] = useState<SaveFeedback | null>(null);

  const titleRef = useRef('');
  const contentRef = useRef('');
  const isEphemeralRef = useRef(true);
  const selectedNoteRef = useRef<NoteInfo | null>(null);
  const saveDebounceRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const feedbackTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editorRef = useRef<HTMLTextAreaElement | null>(null);
  // Counts the user's changes of the open note (select, create, delete), not saves: a save's answer
  // becomes the open note only if the user has not opened another note meanwhile.
  const openGenerationRef = useRef(0);
  const [isWindows] = useState(isWindowsShell);

  const setEditorTitle = useCallback((title: string) => {
    titleRef.current = title;
    setEditorTitleState(title);
  }, []);
  const setEditorContent = useCallback((content: string) => {
    contentRef.current = content;
    setEditorContentState(content);
  }, []);
  const setIsEphemeral = useCallback((value: boolean) => {
    isEphemeralRef.current = value;
    setIsEphemeralState(value);
  }, []);
  const setSelectedNote = useCallback((note: NoteInfo | null) => {
    selectedNoteRef.current = note;
    setSelectedNoteState(note);
  }, []);

  const showFeedback = useCallback((text: SaveFeedback) => {
    if (feedbackTimerRef.current) clearTimeout(feedbackTimerRef.current);
    setSaveFeedback(text);
    feedbackTimerRef.current = setTimeout(() => {
      feedbackTimerRef.current = null;
      setSaveFeedback(null);
    }, feedbackMs);
  }, []);

  const cancelPendingSave = useCallback(() => {
    if (saveDebounceRef.current) clearTimeout(saveDebounceRef.current);
    saveDebounceRef.current = null;
  }, []);

  useEffect(
    () => () => {
      if (saveDebounceRef.current) clearTimeout(saveDebounceRef.current);
      if (feedbackTimerRef.current) clearTimeout(feedbackTimerRef.current);
    },
    [],
  );

  // Answers whether the note was written (false also when nothing was to be written on the Secrets tab).
  const saveNoteNow = useCallback(
    async (options: SaveOptions = {}): Promise<boolean> => {
      if (activeTabRef.current === 'secrets') return false;
      cancelPendingSave();
      let title = titleRef.current.trim();
      if (title === '') {
        title = untitled;
        setEditorTitle(untitled);
      }
      const promote = options.promoteToSaved === true;
      const ephemeral = promote ? false : isEphemeralRef.current;
      const previousFilename = selectedNoteRef.current?.filename ?? null;
      const generation = openGenerationRef.current;
      try {
        const written = await invokeCommand<NoteInfo>('write_note', {
          title,
          content: contentRef.current,
          isEphemeral: ephemeral,
          previousFilename,
        });
        setNotes((list) => putFirst(list, written, previousFilename));
        if (generation === openGenerationRef.current) {
          setSelectedNote(written);
          setIsEphemeral(written.is_ephemeral);
        }
        showFeedback(promote || !written.is_ephemeral ? 'Saved' : 'Draft saved');
        return true;
      } catch (error) {
        console.error('Save failed:', error);
        showFeedback('Save failed');
        return false;
      }
    },
    [activeTabRef, cancelPendingSave, setEditorTitle, setIsEphemeral, setSelectedNote, showFeedback],
  );

  // Answers whether the note was written: false for a blank title, a failed save or the Secrets tab.
  const saveActiveNote = useCallback(
    async (text?: string, title?: string, makeSaved?: boolean): Promise<boolean> => {
      if (text !== undefined) setEditorContent(text);
      if (title !== undefined) setEditorTitle(title);
      if (makeSaved !== undefined) setIsEphemeral(!makeSaved);
      if (titleRef.current.trim() === '') return false;
      return saveNoteNow({ promoteToSaved: makeSaved === true });
    },
    [saveNoteNow, setEditorContent, setEditorTitle, setIsEphemeral],
  );

  const scheduleSaveNote = useCallback(
    (text?: string, title?: string, makeSaved?: boolean) => {
      cancelPendingSave();
      saveDebounceRef.current = setTimeout(() => {
        saveDebounceRef.current = null;
        void saveActiveNote(text, title, makeSaved);
      }, saveDebounceMs);
    },
    [cancelPendingSave, saveActiveNote],
  );

  const flushPendingSave = useCallback(async () => {
    if (!saveDebounceRef.current) return;
    cancelPendingSave();
    await saveActiveNote();
  }, [cancelPendingSave, saveActiveNote]);

  const selectNote = useCallback(
    async (note: NoteInfo) => {
      const wasOpen = selectedNoteRef.current?.filename === note.filename;
      await flushPendingSave();
      // The row of the open note holds its text as last listed; the editor's text is newer.
      if (wasOpen || selectedNoteRef.current?.filename === note.filename) return;
      openGenerationRef.current += 1;
      setSelectedNote(note);
      setEditorTitle(note.title);
      setEditorContent(stripMarkerLine(note.content));
      setIsEphemeral(note.is_ephemeral);
    },
    [flushPendingSave, setEditorContent, setEditorTitle, setIsEphemeral, setSelectedNote],
  );

  // A new function whenever the open note's record changes: the page root re-runs its start-up sequence on it.
  const loadNotes = useCallback(async () => {
    try {
      const listed = await invokeCommand<NoteInfo[]>('list_notes');
      setNotes(listed);
      if (listed.length > 0 && !selectedNoteRef.current) await selectNote(listed[0]);
    } catch (error) {
      console.error('Failed to load notes:', error);
    }
  }, [selectNote, selectedNote]);

  const createNote = useCallback(
    async (title: string, ephemeral: boolean, tab: Tab, failure: string) => {
      // A failed save keeps the editor as it is: the text it holds exists nowhere else.
      const saved = await saveNoteNow();
      if (!saved && activeTabRef.current !== 'secrets') return;
      cancelPendingSave();
      // No note is open until the new one exists, so no later save can rename or remove the one open before.
      openGenerationRef.current += 1;
      const generation = openGenerationRef.current;
      setSelectedNote(null);
      setEditorTitle(title);
      setEditorContent('');
      setIsEphemeral(ephemeral);
      activeTabRef.current = tab;
      setActiveTab(tab);
      try {
        const created = await invokeCommand<NoteInfo>('write_note', {
          title,
          content: '',
          isEphemeral: ephemeral,
          previousFilename: null,
        });
        setNotes((list) => putFirst(list, created));
        if (generation === openGenerationRef.current && !selectedNoteRef.current) {
          setSelectedNote(created);
          setIsEphemeral(created.is_ephemeral);
        }
      } catch (error) {
        console.error(failure, error);
      }
    },
    [
      activeTabRef,
      cancelPendingSave,
      saveNoteNow,
      setActiveTab,
      setEditorContent,
      setEditorTitle,
      setIsEphemeral,
      setSelectedNote,
    ],
  );

  const createNewDraft = useCallback(
    () => createNote(draftTitle(new Date()), true, 'scratch', 'Failed to create draft:'),
    [createNote],
  );
  const createNewSavedNote = useCallback(
    () => createNote(savedNoteTitle(new Date()), false, 'vault', 'Failed to create saved note:'),
    [createNote],
  );

  const removeNote = useCallback(
    async (filename: string) => {
      const wasOpen = selectedNoteRef.current?.filename === filename;
      if (wasOpen) cancelPendingSave();
      try {
        await invokeCommand('delete_note', { filename });
      } catch (error) {
        console.error(error);
        return;
      }
      setNotes((list) => list.filter((n) => n.filename !== filename));
      if (wasOpen && selectedNoteRef.current?.filename === filename) {
        // An edit typed while the delete was under way must not write the note back.
        cancelPendingSave();
        openGenerationRef.current += 1;
        setSelectedNote(null);
        setEditorTitle('');
        setEditorContent('');
      }
    },
    [cancelPendingSave, setEditorContent, setEditorTitle, setSelectedNote],
  );

  const deleteCurrentNote = useCallback(async () => {
    const open = selectedNoteRef.current;
    if (open) await removeNote(open.filename);
  }, [removeNote]);

  const deleteNote = useCallback(
    async (filename: string, event?: { stopPropagation(): void }) => {
      event?.stopPropagation();
      await removeNote(filename);
    },
    [removeNote],
  );

  const handleEditorShortcut = useCallback(
    (event: KeyLike) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey) return;
      const key = event.key.toLowerCase();
      if (key === 's') {
        event.preventDefault();
        event.stopPropagation();
        void saveNoteNow({ promoteToSaved: isEphemeralRef.current });
      } else if (key === 'n') {
        event.preventDefault();
        event.stopPropagation();
        void createNewDraft();
      }
    },
    [createNewDraft, saveNoteNow],
  );

  const closeApp = useCallback(
    async (options: CloseOptions = {}) => {
      if (quittingRef.current) return;
      if (!options.skipSave) {
        if (saveDebounceRef.current) await flushPendingSave();
        else await saveNoteNow();
      }
      if (!isWindows) {
        // Refused by the page's permissions, as on every shell but Windows'.
        await windowFacade.destroy().catch(() => undefined);
        return;
      }
      quittingRef.current = true;
      try {
        await confirmQuit();
      } catch (error) {
        quittingRef.current = false;
        console.error('Quit failed:', error);
      }
    },
    [flushPendingSave, isWindows, quittingRef, saveNoteNow],
  );

  const lineNumberRows = useMemo(() => lineNumbersFor(editorContent), [editorContent]);

  return {
    notes,
    selectedNote,
    editorTitle,
    editorContent,
    isEphemeral,
    saveFeedback,
    setEditorTitle,
    setEditorContent,
    setIsEphemeral,
    editorRef,
    saveDebounceRef,
    isEphemeralRef,
    lineNumberRows,
    loadNotes,
    selectNote,
    saveNoteNow,
    saveActiveNote,
    flushPendingSave,
    scheduleSaveNote,
    createNewDraft,
    createNewSavedNote,
    deleteCurrentNote,
    deleteNote,
    handleEditorShortcut,
    closeApp,
  };
}

export type NotesState = ReturnType<typeof useNotes>;
