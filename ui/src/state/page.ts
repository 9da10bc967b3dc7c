import { createContext, useContext } from 'react';
import type { Notes } from '../hooks/useNotes';
import type { SettingsState } from '../hooks/useSettings';
import type { EditorView, NoteInfo, Tab } from '../lib/notes';
import type { NotesView } from './notes';
import { useSelected, type Value } from './store';

// What the page root hands to its views; every member keeps its identity for the page's life.
export interface Page {
  isWindows: boolean;
  notes: Notes;
  tab: Value<Tab>;
  editorView: Value<EditorView>;
  // The operations that open a note, with the caret put into the editor once it shows.
  selectNote: (note: NoteInfo) => Promise<void>;
  createNewDraft: () => Promise<void>;
}

export const PageContext = createContext<Page | null>(null);
export const SettingsContext = createContext<SettingsState | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error('usePage outside the page');
  return page;
}

export function useSettingsContext(): SettingsState {
  const settings = useContext(SettingsContext);
  if (!settings) throw new Error('useSettingsContext outside the page');
  return settings;
}

// One slice of the notes' view: the component renders when that slice changes, not on every change.
export function useNotesView<T>(select: (view: NotesView) => T): T {
  return useSelected(usePage().notes.store, (state) => select(state.view));
}
