import type { NoteInfo } from '../lib/notes';

// A success clears itself after a while; a failure stays until the next successful save or a discard.
export interface SaveFeedback {
  text: string;
  failed: boolean;
}

// What waits behind the unsaved-changes prompt: opening another note or making a new one.
export type LeaveAction = () => Promise<void>;

// The editor's save: `pending` while an auto-save waits (since the first change it holds), `writing` while a
// save is under way, `failed` when the last one was refused or had nothing it could be written under.
export type SaveState =
  | { kind: 'idle' }
  | { kind: 'pending'; since: number }
  | { kind: 'writing' }
  | { kind: 'failed'; reason: string };

// What the views show. The editor's text is not here: it lives outside any state (see editorText).
export interface NotesView {
  notes: NoteInfo[];
  // A listing has come in: before it, an empty list means "not here yet", not "no notes".
  listed: boolean;
  selectedNote: NoteInfo | null;
  title: string;
  isEphemeral: boolean;
  feedback: SaveFeedback | null;
  leavePrompt: { proceed: LeaveAction } | null;
}

// The save is kept apart from the view, so that typing, which keeps a save pending, renders nothing.
export interface NotesState {
  view: NotesView;
  save: SaveState;
}

export type NotesAction =
  | { type: 'listed'; notes: NoteInfo[] }
  // The written note first, its old file name dropped: the list's own order.
  | { type: 'written'; note: NoteInfo; previous: string | null }
  | { type: 'removed'; filename: string }
  | { type: 'opened'; note: NoteInfo | null }
  | { type: 'title'; title: string }
  | { type: 'kind'; isEphemeral: boolean }
  | { type: 'feedback'; feedback: SaveFeedback | null }
  | { type: 'failureCleared' }
  | { type: 'leavePrompt'; prompt: { proceed: LeaveAction } | null }
  | { type: 'save'; save: SaveState };

export const initialNotes: NotesState = {
  view: { notes: [], listed: false, selectedNote: null, title: '', isEphemeral: true, feedback: null, leavePrompt: null },
  save: { kind: 'idle' },
};

export function putFirst(notes: NoteInfo[], note: NoteInfo, previous: string | null = null): NoteInfo[] {
  return [note, ...notes.filter((n) => n.filename !== note.filename && (previous === null || n.filename !== previous))];
}

function sameSave(a: SaveState, b: SaveState): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'pending' && b.kind === 'pending') return a.since === b.since;
  if (a.kind === 'failed' && b.kind === 'failed') return a.reason === b.reason;
  return true;
}

function viewReducer(view: NotesView, action: NotesAction): NotesView {
  switch (action.type) {
    case 'listed':
      return { ...view, notes: action.notes, listed: true };
    case 'written':
      return { ...view, notes: putFirst(view.notes, action.note, action.previous) };
    case 'removed':
      return { ...view, notes: view.notes.filter((n) => n.filename !== action.filename) };
    case 'opened':
      return view.selectedNote === action.note ? view : { ...view, selectedNote: action.note };
    case 'title':
      return view.title === action.title ? view : { ...view, title: action.title };
    case 'kind':
      return view.isEphemeral === action.isEphemeral ? view : { ...view, isEphemeral: action.isEphemeral };
    case 'feedback':
      return { ...view, feedback: action.feedback };
    case 'failureCleared':
      return view.feedback?.failed ? { ...view, feedback: null } : view;
    case 'leavePrompt':
      return { ...view, leavePrompt: action.prompt };
    case 'save':
      return view;
  }
}

export function notesReducer(state: NotesState, action: NotesAction): NotesState {
  if (action.type === 'save') return sameSave(state.save, action.save) ? state : { ...state, save: action.save };
  const view = viewReducer(state.view, action);
  return view === state.view ? state : { ...state, view };
}
