import type { NoteInfo } from './commands';

export type { NoteInfo };

export type Tab = 'scratch' | 'vault' | 'secrets';
export type EditorView = 'edit' | 'split' | 'preview';

export const draftMarker = '<!-- ephemeral -->';
const markerLine = `${draftMarker}\n`;

export const saveDebounceMs = 400;
// While changes keep coming, the longest an edit waits to be written.
export const saveMaxWaitMs = 2000;
export const feedbackMs = 1500;
export const searchDebounceMs = 250;
export const previewDebounceMs = 150;

export function stripMarkerLine(text: string): string {
  return text.startsWith(markerLine) ? text.slice(markerLine.length) : text;
}

export function notePreviewText(text: string, isEphemeral: boolean): string {
  const shown = (isEphemeral ? stripMarkerLine(text) : text).trim();
  return shown === '' ? 'Empty note' : shown.slice(0, 40);
}

// A listed note is never changed in place (a write answers a new record), so its lowercased text is made once
// and kept beside it: a search key or a save with a search shown then lowercases only the texts not seen yet,
// not every note's text again. The texts go with their records when the next listing replaces them.
const lowercasedTexts = new WeakMap<NoteInfo, string>();

function lowercasedText(note: NoteInfo): string {
  let text = lowercasedTexts.get(note);
  if (text === undefined) {
    text = note.content.toLowerCase();
    lowercasedTexts.set(note, text);
  }
  return text;
}

export function filterNotes(notes: readonly NoteInfo[], query: string, tab: Tab): NoteInfo[] {
  if (tab === 'secrets') return [];
  const q = query.toLowerCase();
  const wantDraft = tab === 'scratch';
  return notes.filter(
    (note) =>
      note.is_ephemeral === wantDraft &&
      (q === '' || note.title.toLowerCase().includes(q) || lowercasedText(note).includes(q)),
  );
}

export function lineCountOf(text: string): number {
  let count = 1;
  for (let i = text.indexOf('\n'); i !== -1; i = text.indexOf('\n', i + 1)) count += 1;
  return count;
}

export function lineRows(count: number): number[] {
  return Array.from({ length: count }, (_, index) => index + 1);
}

export function draftTitle(now: Date): string {
  return `Note_${now.toLocaleTimeString().replace(/\s/g, '_')}`;
}

// The date in UTC as year-month-day, zero-padded: the names of saved and day notes use it.
export function utcDate(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
}

export function savedNoteTitle(now: Date): string {
  return `Note_${utcDate(now)}`;
}
