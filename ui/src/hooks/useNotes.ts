import { useEffect, useState, useSyncExternalStore, type MutableRefObject } from 'react';
import { isWindowsShell, windowFacade } from '../lib/bridge';
import { confirmQuit, deleteNote as deleteNoteFile, listNotes, writeNote, type WriteNoteArgs } from '../lib/commands';
import { takeNotesAtStart } from '../lib/earlyListing';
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
import { errorKind, errorText } from '../lib/errors';
import { replaceUndoably } from '../lib/undoableEdit';
import { type LeaveAction, initialNotes, notesReducer, type SaveFeedback, type SaveState } from '../state/notes';
import { createStore, useSelected, type Value } from '../state/store';

export type { SaveFeedback, SaveState };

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
// How far a generated title counts up ("Untitled note 2", "Untitled note 3"...) before the clash is reported.
const maxNameTries = 100;
export const blankTitleText = 'Not saved: the title is empty';

const isClash = (error: unknown) => errorKind(error) === 'note-exists';
// A title the untitled fallback gave ("Untitled note", "Untitled note 2"...): a blank field still names it.
const isUntitledFallback = (title: string) => title === untitled || new RegExp(`^${untitled} \\d+$`).test(title);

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

export interface NotesDeps {
  // The page root's active tab: saves skip the Secrets tab, and a new note switches to its own tab.
  tab: Value<Tab>;
  // Set while a quit is under way.
  quittingRef: MutableRefObject<boolean>;
  isWindows: boolean;
}

// The notes' state and operations, made once per page. Every operation reads the newest values from the store,
// so one started by an older event (a timer, a key handler) still writes what the editor holds now.
export function createNotes({ tab, quittingRef, isWindows }: NotesDeps) {
  // The list the first screen already shows, when it was in before the first render.
  const listed = takeNotesAtStart();
  const store = createStore(
    notesReducer,
    listed ? notesReducer(initialNotes, { type: 'listed', notes: listed }) : initialNotes,
  );
  const view = () => store.get().view;
  // The text is kept outside the state: typing changes it without rendering the page, and a text the page
  // puts renders once so that its views take it.
  const editorText = createEditorText();
  const editorRef: MutableRefObject<HTMLTextAreaElement | null> = { current: null };
  // The handles of the two timers; the store says what they stand for.
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let feedbackTimer: ReturnType<typeof setTimeout> | null = null;
  // Counts the user's changes of the open note (select, create, delete), not saves: a save's answer
  // becomes the open note only if the user has not opened another note meanwhile.
  let openGeneration = 0;
  // Every change of the editor's title, text or kind counts one; a save that succeeds marks the count it wrote.
  // They differ while the editor holds something that is on disk nowhere: a pending, refused or skipped save.
  let editCount = 0;
  let writtenCount = 0;

  const setSave = (save: SaveState) => store.dispatch({ type: 'save', save });
  // A save's answer settles the state only if nothing newer (a pending edit) has taken its place.
  const settleSave = (save: SaveState) => {
    if (store.get().save.kind === 'writing') setSave(save);
  };

  // The editor's own values, put there by opening, creating or saving a note: not an edit.
  const putTitle = (title: string) => store.dispatch({ type: 'title', title });
  const putContent = (content: string) => editorText.set(content, false);
  const putKind = (isEphemeral: boolean) => store.dispatch({ type: 'kind', isEphemeral });
  const setSelectedNote = (note: NoteInfo | null) => store.dispatch({ type: 'opened', note });

  // The setters the views, the palette and the capsule use: a change is an edit that still has to be written.
  const setEditorTitle = (title: string) => {
    if (title !== view().title) editCount += 1;
    putTitle(title);
  };
  // `typed`: the text area already holds the text (a key press), so nothing is rendered for it.
  const setEditorContent = (content: string, typed = false) => {
    if (content !== editorText.get()) editCount += 1;
    if (typed) editorText.set(content, true);
    else putContent(content);
  };
  const setIsEphemeral = (value: boolean) => {
    if (value !== view().isEphemeral) editCount += 1;
    putKind(value);
  };

  const showFeedback = (text: string, failed = false) => {
    if (feedbackTimer) clearTimeout(feedbackTimer);
    feedbackTimer = null;
    store.dispatch({ type: 'feedback', feedback: { text, failed } });
    if (failed) return;
    feedbackTimer = setTimeout(() => {
      feedbackTimer = null;
      store.dispatch({ type: 'feedback', feedback: null });
    }, feedbackMs);
  };
  const showFailure = (reason: string) => {
    setSave({ kind: 'failed', reason });
    showFeedback(reason, true);
  };

  const hasUnsavedEdit = () => {
    const { selectedNote, title } = view();
    // An empty editor with no note open has nothing to lose.
    if (!selectedNote && title.trim() === '' && editorText.get() === '') return false;
    return store.get().save.kind === 'pending' || editCount !== writtenCount;
  };
  // The editor's content is what the open note holds on disk (or was dropped on purpose).
  const markWritten = () => {
    writtenCount = editCount;
    store.dispatch({ type: 'failureCleared' });
    if (store.get().save.kind === 'failed') setSave({ kind: 'idle' });
  };

  const cancelPendingSave = () => {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
    if (store.get().save.kind === 'pending') setSave({ kind: 'idle' });
  };

  // The page goes away: the timers end without saving.
  const dispose = () => {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
    if (feedbackTimer) clearTimeout(feedbackTimer);
    feedbackTimer = null;
  };

  // The title a blank field is written under: the open note's own when the fallback gave it, so that an
  // untitled note keeps its name, else the fallback's first free one.
  const untitledTitle = () => {
    const open = view().selectedNote;
    return open && isUntitledFallback(open.title) ? open.title : untitled;
  };

  // Answers whether the note was written (false also when nothing was to be written on the Secrets tab).
  // `keepBlankField`: a blank title is written under the untitled fallback without putting it in the field.
  const saveNoteNow = async (options: SaveOptions = {}, keepBlankField = false): Promise<boolean> => {
    if (tab.get() === 'secrets') return false;
    cancelPendingSave();
    const { title, selectedNote, isEphemeral } = view();
    const typed = title.trim();
    const promote = options.promoteToSaved === true;
    const previousFilename = selectedNote?.filename ?? null;
    const generation = openGeneration;
    const edits = editCount;
    setSave({ kind: 'writing' });
    const result = await writeUnderFreeTitle(
      {
        title: typed === '' ? untitledTitle() : typed,
        content: editorText.get(),
        isEphemeral: promote ? false : isEphemeral,
        previousFilename,
      },
      typed === '',
    );
    const current = generation === openGeneration;
    if (!result.ok) {
      console.error('Save failed:', result.error);
      const reason = saveFailureText(result.error, result.title);
      if (current && store.get().save.kind === 'writing') showFailure(reason);
      else if (current) showFeedback(reason, true);
      else settleSave({ kind: 'idle' });
      return false;
    }
    const written = result.note;
    store.dispatch({ type: 'written', note: written, previous: previousFilename });
    if (current) {
      // The fallback title goes into the field only if nothing was typed there meanwhile.
      if (typed === '' && !keepBlankField && view().title.trim() === '') putTitle(result.title);
      setSelectedNote(written);
      putKind(written.is_ephemeral);
      if (editCount === edits) markWritten();
    }
    settleSave({ kind: 'idle' });
    showFeedback(promote || !written.is_ephemeral ? 'Saved' : 'Draft saved');
    return true;
  };

  // Answers whether the note was written: false for a blank title, a failed save or the Secrets tab.
  // `untitledToo` (the auto-save): a text with no file of its own yet, or one the untitled fallback named, is
  // written under a blank title as well, so that a crash or a lost display never takes a first untitled note.
  const saveActiveNote = async (
    text?: string,
    title?: string,
    makeSaved?: boolean,
    untitledToo = false,
  ): Promise<boolean> => {
    if (text !== undefined) {
      const area = editorRef.current;
      // The engine's input event has already set the content and scheduled a save; this save is the one.
      if (area && area.value !== text && replaceUndoably(area, text)) cancelPendingSave();
      else setEditorContent(text);
    }
    if (title !== undefined) setEditorTitle(title);
    if (makeSaved !== undefined) setIsEphemeral(!makeSaved);
    if (view().title.trim() === '') {
      const open = view().selectedNote;
      if (untitledToo && hasUnsavedEdit() && (!open || isUntitledFallback(open.title))) {
        return saveNoteNow({ promoteToSaved: makeSaved === true }, true);
      }
      if (hasUnsavedEdit()) showFailure(blankTitleText);
      return false;
    }
    return saveNoteNow({ promoteToSaved: makeSaved === true });
  };

  // 400 ms after the last change, and no later than 2 s after the first change not yet written: typing that
  // never pauses is still saved while it goes on.
  const scheduleSaveNote = (text?: string, title?: string, makeSaved?: boolean) => {
    const now = Date.now();
    const save = store.get().save;
    const since = save.kind === 'pending' ? save.since : now;
    if (saveTimer) clearTimeout(saveTimer);
    const wait = Math.max(0, Math.min(saveDebounceMs, since + saveMaxWaitMs - now));
    saveTimer = setTimeout(() => {
      saveTimer = null;
      setSave({ kind: 'idle' });
      void saveActiveNote(text, title, makeSaved, true);
    }, wait);
    setSave({ kind: 'pending', since });
  };

  const flushPendingSave = async () => {
    if (store.get().save.kind !== 'pending') return;
    cancelPendingSave();
    await saveActiveNote(undefined, undefined, undefined, true);
  };

  // Leaving the open note for another or a new one. What the editor holds and no file does is never
  // dropped here: the unsaved-changes prompt asks first, and the note stays open until it is answered.
  const leaveOpenNote = (proceed: LeaveAction): Promise<void> => {
    if (!hasUnsavedEdit()) return proceed();
    store.dispatch({ type: 'leavePrompt', prompt: { proceed } });
    return Promise.resolve();
  };

  const answerLeavePrompt = async (answer: 'save' | 'discard' | 'cancel') => {
    const prompt = view().leavePrompt;
    store.dispatch({ type: 'leavePrompt', prompt: null });
    if (!prompt || answer === 'cancel') return;
    if (answer === 'save') {
      // A refused save keeps the note open with its failure shown.
      if (!(await saveNoteNow()) || hasUnsavedEdit()) return;
    } else {
      cancelPendingSave();
      markWritten();
    }
    await prompt.proceed();
  };

  const openNote = (note: NoteInfo) => {
    cancelPendingSave();
    openGeneration += 1;
    setSelectedNote(note);
    putTitle(note.title);
    putContent(stripMarkerLine(note.content));
    putKind(note.is_ephemeral);
    markWritten();
  };

  const selectNote = async (note: NoteInfo) => {
    const wasOpen = view().selectedNote?.filename === note.filename;
    await flushPendingSave();
    // The row of the open note holds its text as last listed; the editor's text is newer.
    if (wasOpen || view().selectedNote?.filename === note.filename) return;
    await leaveOpenNote(async () => openNote(note));
  };

  const loadNotes = async (asked?: Promise<NoteInfo[]>) => {
    try {
      const listed = await (asked ?? listNotes());
      store.dispatch({ type: 'listed', notes: listed });
      // An unwritten text in an editor with no note open stays; the list does not take its place.
      if (listed.length > 0 && !view().selectedNote && !hasUnsavedEdit()) await selectNote(listed[0]);
    } catch (error) {
      console.error('Failed to load notes:', error);
    }
  };

  const makeNote = async (title: string, ephemeral: boolean, newTab: Tab, failure: string) => {
    cancelPendingSave();
    // No note is open until the new one exists, so no later save can rename or remove the one open before.
    openGeneration += 1;
    const generation = openGeneration;
    setSelectedNote(null);
    putTitle(title);
    putContent('');
    putKind(ephemeral);
    markWritten();
    tab.set(newTab);
    const result = await writeUnderFreeTitle({ title, content: '', isEphemeral: ephemeral, previousFilename: null }, true);
    if (!result.ok) {
      console.error(failure, result.error);
      return;
    }
    store.dispatch({ type: 'written', note: result.note, previous: null });
    if (generation === openGeneration && !view().selectedNote) {
      if (view().title === title) putTitle(result.title);
      setSelectedNote(result.note);
      putKind(result.note.is_ephemeral);
    }
  };

  const createNote = async (title: string, ephemeral: boolean, newTab: Tab, failure: string) => {
    // The open note is written first; what cannot be written waits behind the prompt.
    await saveNoteNow();
    await leaveOpenNote(() => makeNote(title, ephemeral, newTab, failure));
  };

  const createNewDraft = () => createNote(draftTitle(new Date()), true, 'scratch', 'Failed to create draft:');
  const createNewSavedNote = () =>
    createNote(savedNoteTitle(new Date()), false, 'vault', 'Failed to create saved note:');

  const removeNote = async (filename: string) => {
    const wasOpen = view().selectedNote?.filename === filename;
    if (wasOpen) cancelPendingSave();
    try {
      await deleteNoteFile(filename);
    } catch (error) {
      console.error(error);
      return;
    }
    store.dispatch({ type: 'removed', filename });
    if (wasOpen && view().selectedNote?.filename === filename) {
      // An edit typed while the delete was under way must not write the note back.
      cancelPendingSave();
      openGeneration += 1;
      setSelectedNote(null);
      putTitle('');
      putContent('');
      markWritten();
    }
  };

  const deleteCurrentNote = async () => {
    const open = view().selectedNote;
    if (open) await removeNote(open.filename);
  };

  const deleteNote = async (filename: string, event?: { stopPropagation(): void }) => {
    event?.stopPropagation();
    await removeNote(filename);
  };

  const handleEditorShortcut = (event: KeyLike) => {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey) return;
    const key = event.key.toLowerCase();
    if (key === 's') {
      event.preventDefault();
      event.stopPropagation();
      void saveNoteNow({ promoteToSaved: view().isEphemeral });
    } else if (key === 'n') {
      event.preventDefault();
      event.stopPropagation();
      void createNewDraft();
    }
  };

  // The draft/saved switch: flips the kind and writes the note as the new kind.
  const toggleEphemeral = () => {
    const makeSaved = view().isEphemeral;
    setIsEphemeral(!makeSaved);
    return saveActiveNote(editorText.get(), view().title, makeSaved);
  };

  // The last save before the app ends, for an edit the core refused for its title: the open note's file already
  // holds the text, or the text goes under the first free title after the typed one, so that the quit can go on
  // with nothing typed lost.
  const keepRefusedEdit = async () => {
    if (tab.get() === 'secrets' || !hasUnsavedEdit()) return;
    const { selectedNote: open, title, isEphemeral } = view();
    if (open && stripMarkerLine(open.content) === editorText.get() && open.is_ephemeral === isEphemeral) {
      markWritten();
      return;
    }
    const typed = title.trim();
    const result = await writeUnderFreeTitle(
      {
        title: typed === '' ? untitled : typed,
        content: editorText.get(),
        isEphemeral,
        previousFilename: open?.filename ?? null,
      },
      true,
    );
    if (!result.ok) {
      console.error('Save failed:', result.error);
      return;
    }
    store.dispatch({ type: 'written', note: result.note, previous: open?.filename ?? null });
    setSelectedNote(result.note);
    markWritten();
  };

  const closeApp = async (options: CloseOptions = {}) => {
    if (quittingRef.current) return;
    if (!options.skipSave) {
      if (store.get().save.kind === 'pending') {
        await flushPendingSave();
        // A pending edit under a blank title is written as an untitled note rather than lost.
        if (hasUnsavedEdit()) await saveNoteNow();
      } else {
        await saveNoteNow();
      }
      if (options.insist) {
        await keepRefusedEdit();
      } else if (hasUnsavedEdit() && tab.get() !== 'secrets') {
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
  };

  return {
    store,
    editorText,
    editorRef,
    dispose,
    // The newest text: typing does not render the page, so a value kept from a render is old.
    readText: () => editorText.get(),
    isDraft: () => view().isEphemeral,
    openNoteName: () => view().selectedNote?.filename ?? null,
    hasUnsavedEdit,
    cancelPendingSave,
    setEditorTitle,
    setEditorContent,
    setIsEphemeral,
    toggleEphemeral,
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
    answerLeavePrompt,
    handleEditorShortcut,
    closeApp,
  };
}

export type Notes = ReturnType<typeof createNotes>;

// The page's notes, made once; the page renders what the views show (the save's state renders nothing).
export function useNotes(tab: Value<Tab>, quittingRef: MutableRefObject<boolean>) {
  const [notes] = useState(() => createNotes({ tab, quittingRef, isWindows: isWindowsShell() }));
  const shown = useSelected(notes.store, (state) => state.view);
  // A text the page puts renders the page once, so that what reads the text takes it.
  useSyncExternalStore(notes.editorText.subscribe, notes.editorText.puts);
  useEffect(() => notes.dispose, [notes]);
  return {
    ...notes,
    notes: shown.notes,
    controller: notes,
    selectedNote: shown.selectedNote,
    editorTitle: shown.title,
    isEphemeral: shown.isEphemeral,
    saveFeedback: shown.feedback,
    leavePrompt: shown.leavePrompt,
    get editorContent() {
      return notes.editorText.get();
    },
  };
}
