import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { isWindowsShell, windowFacade } from '../lib/bridge';
import { confirmQuit, deleteNote as deleteNoteFile, listNotes, writeNote, type WriteNoteArgs } from '../lib/commands';
import { createEditorText } from '../lib/editorText';
import {
  draftTitle,
  feedbackMs,
  type NoteInfo,
  saveDebounceMs,
  saveMaxWaitMs,
  savedNoteTitle,
  stripMarkerLine,
  type Tab,
} from '../lib/notes';
import { errorText } from '../lib/errors';
import { replaceUndoably } from '../lib/undoableEdit';

// A success clears itself after a while; a failure stays until the next successful save or a discard.
export interface SaveFeedback {
  text: string;
  failed: boolean;
}

export interface SaveOptions {
  promoteToSaved?: boolean;
}

export interface CloseOptions {
  // The Discard answer of the unsaved-changes prompt quits without the save step.
  skipSave?: boolean;
  // A quit request: the app ends even when an edit cannot be written anywhere.
  insist?: boolean;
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
const clashPrefix = 'Note already exists: ';
// How far a generated title counts up ("Untitled note 2", "Untitled note 3"...) before the clash is reported.
const maxNameTries = 100;
export const blankTitleText = 'Not saved: the title is empty';

const isClash = (error: unknown) => errorText(error).startsWith(clashPrefix);

export function saveFailureText(error: unknown, title: string): string {
  if (isClash(error)) return `Save failed: the title "${title}" is already in use`;
  return `Save failed: ${errorText(error)}`;
}

type WriteResult = { ok: true; note: NoteInfo; title: string } | { ok: false; error: unknown; title: string };

// A generated title (the untitled fallback, a new note's name) that another note already carries counts up
// to the first free one; a title the user typed is never changed, so its clash is the user's to settle.
async function writeUnderFreeTitle(args: WriteNoteArgs, generated: boolean): Promise<WriteResult> {
  for (let attempt = 1; ; attempt += 1) {
    const title = attempt === 1 ? args.title : `${args.title} ${attempt}`;
    try {
      return { ok: true, note: await writeNote({ ...args, title }), title };
    } catch (error) {
      if (!generated || !isClash(error) || attempt >= maxNameTries) return { ok: false, error, title };
    }
  }
}

// What waits behind the unsaved-changes prompt: opening another note or making a new one.
type LeaveAction = () => Promise<void>;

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
  // The text is kept outside the state: typing changes it without rendering the page, and a text the page puts
  // renders once so that its views take it.
  const [editorText] = useState(() => createEditorText());
  const [, setPutsShown] = useState(0);
  const [isEphemeral, setIsEphemeralState] = useState(true);
  const [saveFeedback, setSaveFeedback] = useState<SaveFeedback | null>(null);
  const [leavePrompt, setLeavePrompt] = useState<{ proceed: LeaveAction } | null>(null);

  const titleRef = useRef('');
  const isEphemeralRef = useRef(true);
  const selectedNoteRef = useRef<NoteInfo | null>(null);
  const saveDebounceRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  // When the changes the pending auto-save holds began: steady typing is written at least this often.
  const pendingSinceRef = useRef(0);
  const feedbackTimerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editorRef = useRef<HTMLTextAreaElement | null>(null);
  // Counts the user's changes of the open note (select, create, delete), not saves: a save's answer
  // becomes the open note only if the user has not opened another note meanwhile.
  const openGenerationRef = useRef(0);
  // Every change of the editor's title, text or kind counts one; a save that succeeds marks the count it wrote.
  // They differ while the editor holds something that is on disk nowhere: a pending, refused or skipped save.
  const editCountRef = useRef(0);
  const writtenCountRef = useRef(0);
  const [isWindows] = useState(isWindowsShell);

  // The editor's own values, put there by opening, creating or saving a note: not an edit.
  const putTitle = useCallback((title: string) => {
    titleRef.current = title;
    setEditorTitleState(title);
  }, []);
  const putContent = useCallback(
    (content: string) => {
      editorText.set(content, false);
      setPutsShown(editorText.puts());
    },
    [editorText],
  );
  const putKind = useCallback((value: boolean) => {
    isEphemeralRef.current = value;
    setIsEphemeralState(value);
  }, []);
  // The setters the views, the palette and the capsule use: a change is an edit that still has to be written.
  const setEditorTitle = useCallback(
    (title: string) => {
      if (title !== titleRef.current) editCountRef.current += 1;
      putTitle(title);
    },
    [putTitle],
  );
  // `typed`: the text area already holds the text (a key press), so nothing is rendered for it.
  const setEditorContent = useCallback(
    (content: string, typed = false) => {
      if (content !== editorText.get()) editCountRef.current += 1;
      if (typed) editorText.set(content, true);
      else putContent(content);
    },
    [editorText, putContent],
  );
  const setIsEphemeral = useCallback(
    (value: boolean) => {
      if (value !== isEphemeralRef.current) editCountRef.current += 1;
      putKind(value);
    },
    [putKind],
  );
  const setSelectedNote = useCallback((note: NoteInfo | null) => {
    selectedNoteRef.current = note;
    setSelectedNoteState(note);
  }, []);

  const showFeedback = useCallback((text: string, failed = false) => {
    if (feedbackTimerRef.current) clearTimeout(feedbackTimerRef.current);
    feedbackTimerRef.current = null;
    setSaveFeedback({ text, failed });
    if (failed) return;
    feedbackTimerRef.current = setTimeout(() => {
      feedbackTimerRef.current = null;
      setSaveFeedback(null);
    }, feedbackMs);
  }, []);

  const hasUnsavedEdit = useCallback(() => {
    // An empty editor with no note open has nothing to lose.
    if (!selectedNoteRef.current && titleRef.current.trim() === '' && editorText.get() === '') return false;
    return saveDebounceRef.current !== null || editCountRef.current !== writtenCountRef.current;
  }, [editorText]);
  // The editor's content is what the open note holds on disk (or was dropped on purpose).
  const markWritten = useCallback(() => {
    writtenCountRef.current = editCountRef.current;
    setSaveFeedback((shown) => (shown?.failed ? null : shown));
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
      const typed = titleRef.current.trim();
      const promote = options.promoteToSaved === true;
      const previousFilename = selectedNoteRef.current?.filename ?? null;
      const generation = openGenerationRef.current;
      const editCount = editCountRef.current;
      const result = await writeUnderFreeTitle(
        {
          title: typed === '' ? untitled : typed,
          content: editorText.get(),
          isEphemeral: promote ? false : isEphemeralRef.current,
          previousFilename,
        },
        typed === '',
      );
      const current = generation === openGenerationRef.current;
      if (!result.ok) {
        console.error('Save failed:', result.error);
        if (current) showFeedback(saveFailureText(result.error, result.title), true);
        return false;
      }
      const written = result.note;
      setNotes((list) => putFirst(list, written, previousFilename));
      if (current) {
        // The fallback title goes into the field only if nothing was typed there meanwhile.
        if (typed === '' && titleRef.current.trim() === '') putTitle(result.title);
        setSelectedNote(written);
        putKind(written.is_ephemeral);
        if (editCountRef.current === editCount) markWritten();
      }
      showFeedback(promote || !written.is_ephemeral ? 'Saved' : 'Draft saved');
      return true;
    },
    [activeTabRef, cancelPendingSave, editorText, markWritten, putKind, putTitle, setSelectedNote, showFeedback],
  );

  // Answers whether the note was written: false for a blank title, a failed save or the Secrets tab.
  const saveActiveNote = useCallback(
    async (text?: string, title?: string, makeSaved?: boolean): Promise<boolean> => {
      if (text !== undefined) {
        const area = editorRef.current;
        // The engine's input event has already set the content and scheduled a save; this save is the one.
        if (area && area.value !== text && replaceUndoably(area, text)) cancelPendingSave();
        else setEditorContent(text);
      }
      if (title !== undefined) setEditorTitle(title);
      if (makeSaved !== undefined) setIsEphemeral(!makeSaved);
      if (titleRef.current.trim() === '') {
        if (hasUnsavedEdit()) showFeedback(blankTitleText, true);
        return false;
      }
      return saveNoteNow({ promoteToSaved: makeSaved === true });
    },
    [cancelPendingSave, hasUnsavedEdit, saveNoteNow, setEditorContent, setEditorTitle, setIsEphemeral, showFeedback],
  );

  // 400 ms after the last change, and no later than 2 s after the first change not yet written: typing that
  // never pauses is still saved while it goes on.
  const scheduleSaveNote = useCallback(
    (text?: string, title?: string, makeSaved?: boolean) => {
      const now = Date.now();
      if (saveDebounceRef.current === null) pendingSinceRef.current = now;
      cancelPendingSave();
      const wait = Math.max(0, Math.min(saveDebounceMs, pendingSinceRef.current + saveMaxWaitMs - now));
      saveDebounceRef.current = setTimeout(() => {
        saveDebounceRef.current = null;
        void saveActiveNote(text, title, makeSaved);
      }, wait);
    },
    [cancelPendingSave, saveActiveNote],
  );

  const flushPendingSave = useCallback(async () => {
    if (!saveDebounceRef.current) return;
    cancelPendingSave();
    await saveActiveNote();
  }, [cancelPendingSave, saveActiveNote]);

  // Leaving the open note for another or a new one. What the editor holds and no file does is never
  // dropped here: the unsaved-changes prompt asks first, and the note stays open until it is answered.
  const leaveOpenNote = useCallback(
    (proceed: LeaveAction): Promise<void> => {
      if (!hasUnsavedEdit()) return proceed();
      setLeavePrompt({ proceed });
      return Promise.resolve();
    },
    [hasUnsavedEdit],
  );

  const answerLeavePrompt = useCallback(
    async (answer: 'save' | 'discard' | 'cancel') => {
      const prompt = leavePrompt;
      setLeavePrompt(null);
      if (!prompt || answer === 'cancel') return;
      if (answer === 'save') {
        // A refused save keeps the note open with its failure shown.
        if (!(await saveNoteNow()) || hasUnsavedEdit()) return;
      } else {
        cancelPendingSave();
        markWritten();
      }
      await prompt.proceed();
    },
    [cancelPendingSave, hasUnsavedEdit, leavePrompt, markWritten, saveNoteNow],
  );

  const openNote = useCallback(
    (note: NoteInfo) => {
      cancelPendingSave();
      openGenerationRef.current += 1;
      setSelectedNote(note);
      putTitle(note.title);
      putContent(stripMarkerLine(note.content));
      putKind(note.is_ephemeral);
      markWritten();
    },
    [cancelPendingSave, markWritten, putContent, putKind, putTitle, setSelectedNote],
  );

  const selectNote = useCallback(
    async (note: NoteInfo) => {
      const wasOpen = selectedNoteRef.current?.filename === note.filename;
      await flushPendingSave();
      // The row of the open note holds its text as last listed; the editor's text is newer.
      if (wasOpen || selectedNoteRef.current?.filename === note.filename) return;
      await leaveOpenNote(async () => openNote(note));
    },
    [flushPendingSave, leaveOpenNote, openNote],
  );

  // A new function whenever the open note's record changes: the page root re-runs its start-up sequence on it.
  const loadNotes = useCallback(async (asked?: Promise<NoteInfo[]>) => {
    try {
      const listed = await (asked ?? listNotes());
      setNotes(listed);
      // An unwritten text in an editor with no note open stays; the list does not take its place.
      if (listed.length > 0 && !selectedNoteRef.current && !hasUnsavedEdit()) await selectNote(listed[0]);
    } catch (error) {
      console.error('Failed to load notes:', error);
    }
  }, [hasUnsavedEdit, selectNote, selectedNote]);

  const makeNote = useCallback(
    async (title: string, ephemeral: boolean, tab: Tab, failure: string) => {
      cancelPendingSave();
      // No note is open until the new one exists, so no later save can rename or remove the one open before.
      openGenerationRef.current += 1;
      const generation = openGenerationRef.current;
      setSelectedNote(null);
      putTitle(title);
      putContent('');
      putKind(ephemeral);
      markWritten();
      activeTabRef.current = tab;
      setActiveTab(tab);
      const result = await writeUnderFreeTitle(
        { title, content: '', isEphemeral: ephemeral, previousFilename: null },
        true,
      );
      if (!result.ok) {
        console.error(failure, result.error);
        return;
      }
      setNotes((list) => putFirst(list, result.note));
      if (generation === openGenerationRef.current && !selectedNoteRef.current) {
        if (titleRef.current === title) putTitle(result.title);
        setSelectedNote(result.note);
        putKind(result.note.is_ephemeral);
      }
    },
    [activeTabRef, cancelPendingSave, markWritten, putContent, putKind, putTitle, setActiveTab, setSelectedNote],
  );

  const createNote = useCallback(
    async (title: string, ephemeral: boolean, tab: Tab, failure: string) => {
      // The open note is written first; what cannot be written waits behind the prompt.
      await saveNoteNow();
      await leaveOpenNote(() => makeNote(title, ephemeral, tab, failure));
    },
    [leaveOpenNote, makeNote, saveNoteNow],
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
        await deleteNoteFile(filename);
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
        putTitle('');
        putContent('');
        markWritten();
      }
    },
    [cancelPendingSave, markWritten, putContent, putTitle, setSelectedNote],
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

  // The last save before the app ends, for an edit the core refused for its title: the open note's file already
  // holds the text, or the text goes under the first free title after the typed one, so that the quit can go on
  // with nothing typed lost.
  const keepRefusedEdit = useCallback(async () => {
    if (activeTabRef.current === 'secrets' || !hasUnsavedEdit()) return;
    const open = selectedNoteRef.current;
    if (open && stripMarkerLine(open.content) === editorText.get() && open.is_ephemeral === isEphemeralRef.current) {
      markWritten();
      return;
    }
    const typed = titleRef.current.trim();
    const result = await writeUnderFreeTitle(
      {
        title: typed === '' ? untitled : typed,
        content: editorText.get(),
        isEphemeral: isEphemeralRef.current,
        previousFilename: open?.filename ?? null,
      },
      true,
    );
    if (!result.ok) {
      console.error('Save failed:', result.error);
      return;
    }
    setNotes((list) => putFirst(list, result.note, open?.filename ?? null));
    setSelectedNote(result.note);
    markWritten();
  }, [activeTabRef, editorText, hasUnsavedEdit, markWritten, setSelectedNote]);

  const closeApp = useCallback(
    async (options: CloseOptions = {}) => {
      if (quittingRef.current) return;
      if (!options.skipSave) {
        if (saveDebounceRef.current) {
          await flushPendingSave();
          // A pending edit under a blank title is written as an untitled note rather than lost.
          if (hasUnsavedEdit()) await saveNoteNow();
        } else {
          await saveNoteNow();
        }
        if (options.insist) {
          await keepRefusedEdit();
        } else if (hasUnsavedEdit() && activeTabRef.current !== 'secrets') {
          // An edit that could not be written keeps the page open with its failure shown; Discard still quits.
          return;
        }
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
    [activeTabRef, flushPendingSave, hasUnsavedEdit, isWindows, keepRefusedEdit, quittingRef, saveNoteNow],
  );

  return {
    notes,
    selectedNote,
    editorTitle,
    // The newest text, read when asked: typing does not render the page, so a value kept from a render is old.
    get editorContent() {
      return editorText.get();
    },
    editorText,
    isEphemeral,
    saveFeedback,
    leavePrompt,
    answerLeavePrompt,
    hasUnsavedEdit,
    setEditorTitle,
    setEditorContent,
    setIsEphemeral,
    editorRef,
    saveDebounceRef,
    isEphemeralRef,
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
