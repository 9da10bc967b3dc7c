import { archiveNotes, listNotes, type NoteInfo } from './commands';
import { within } from './within';

export type EarlyListing = { archived: Promise<number>; listed: Promise<NoteInfo[]> };

declare global {
  interface Window {
    // Set by index.html's first script: the notes asked for before the page's script loaded, and listed in the
    // first screen once they are in.
    __TOLVEK_EARLY_LISTING__?: { archived: Promise<unknown>; listed: Promise<unknown>; shown: Promise<unknown> };
  }
}

let early: EarlyListing | null = null;
let listedAtStart: NoteInfo[] | null = null;

// Asked for as the page starts, not after its first render: the notes are on their way while the page builds
// itself. The order is the start-up sequence's own, archiving first and then the list. index.html's first script
// has normally asked already; without it the page's script asks.
export function beginEarlyListing(): void {
  const asked = window.__TOLVEK_EARLY_LISTING__;
  // Taken: the answer (with every note's text) is held no longer than the page holds it.
  delete window.__TOLVEK_EARLY_LISTING__;
  const archived = asked ? (asked.archived as Promise<number>) : archiveNotes();
  const listed = asked ? (asked.listed as Promise<NoteInfo[]>) : archived.catch(() => 0).then(() => listNotes());
  // Whoever takes it handles a failure; one left untaken is not an error of its own.
  listed.catch(() => undefined);
  early = { archived, listed };
}

// The page's script waits for the list (normally in by then) before its first render, so that the render keeps
// the rows the first screen shows rather than clearing them for a moment. Bounded: a slow list comes later.
export async function awaitEarlyListing(boundMs = 100): Promise<void> {
  if (!early) return;
  listedAtStart = await within(early.listed, boundMs);
}

// The list the page's notes start with, when it was in before the first render. Once, for the same reason.
export function takeNotesAtStart(): NoteInfo[] | null {
  const taken = listedAtStart;
  listedAtStart = null;
  return taken;
}

// Once: later runs of the start-up sequence ask the core again.
export function takeEarlyListing(): EarlyListing | null {
  const taken = early;
  early = null;
  return taken;
}

// Test hook: a fresh page life.
export function forgetEarlyListing(): void {
  early = null;
  listedAtStart = null;
}
