import { archiveNotes, listNotes, type NoteInfo } from './commands';

export type EarlyListing = { archived: Promise<number>; listed: Promise<NoteInfo[]> };

let early: EarlyListing | null = null;

// Asked for as the page's script starts, not after its first render: the notes are on their way while the page
// builds itself. The order is the start-up sequence's own, archiving first and then the list.
export function beginEarlyListing(): void {
  const archived = archiveNotes();
  const listed = archived.catch(() => 0).then(() => listNotes());
  // Whoever takes it handles a failure; one left untaken is not an error of its own.
  listed.catch(() => undefined);
  early = { archived, listed };
}

// Once: later runs of the start-up sequence ask the core again.
export function takeEarlyListing(): EarlyListing | null {
  const taken = early;
  early = null;
  return taken;
}
