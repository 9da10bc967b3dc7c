import { useCallback, useMemo, useState } from 'react';
import { copyTextToClipboard, listNotes, writeNote } from '../lib/commands';
import { loadMarkdown } from '../lib/markdownLoader';
import type { NoteInfo, Tab } from '../lib/notes';
import { filterPaletteCommands } from '../lib/palette';
import type { Theme } from '../lib/settings';
import { createValue, useSelected } from '../state/store';
import { dailyEntry, dailyNoteTemplate, dailyNoteTitle, formatJson, prettifyMarkdown } from '../lib/textActions';

// Read when a command runs, and again after each of its waits: the user may have typed meanwhile.
export interface PaletteContext {
  editorContent: () => string;
  setEditorContent: (text: string) => void;
  saveActiveNote: (text?: string, title?: string, makeSaved?: boolean) => Promise<boolean>;
  loadNotes: () => Promise<void>;
  selectNote: (note: NoteInfo) => Promise<void>;
  selectedNote: () => NoteInfo | null;
  setTheme: (theme: Theme) => void;
  setActiveTab: (tab: Tab) => void;
  showAppMessage: (text: string) => void;
}

type PaletteAction = (ctx: PaletteContext) => unknown;

function todaysNote(notes: NoteInfo[], title: string): NoteInfo | undefined {
  return notes.find((note) => !note.is_ephemeral && note.title === title);
}

export const paletteActions: Record<string, PaletteAction> = {
  'format-json': async (ctx) => {
    const formatted = formatJson(ctx.editorContent());
    if (formatted === null) {
      ctx.showAppMessage('Error: Active note content does not contain valid JSON.');
      return;
    }
    await ctx.saveActiveNote(formatted);
  },
  'prettify-markdown': (ctx) => ctx.saveActiveNote(prettifyMarkdown(ctx.editorContent())),
  'copy-html': async (ctx) => {
    const text = ctx.editorContent();
    try {
      const { renderMarkdown } = await loadMarkdown();
      await copyTextToClipboard(renderMarkdown(text));
      ctx.showAppMessage('Markdown compiled to HTML and copied to clipboard.');
    } catch {
      ctx.showAppMessage('Could not copy HTML to clipboard.');
    }
  },
  'daily-note': async (ctx) => {
    const now = new Date();
    const title = dailyNoteTitle(now);
    // An existing day note is opened, never written over.
    const listed = await listNotes().catch((error) => {
      console.error(error);
      return [];
    });
    const existing = todaysNote(listed, title);
    if (existing) {
      await ctx.selectNote(existing);
      return;
    }
    try {
      await writeNote({
        title,
        content: dailyNoteTemplate(now),
        isEphemeral: false,
        previousFilename: null,
      });
    } catch (error) {
      console.error(error);
      ctx.showAppMessage('Could not create daily note.');
      return;
    }
    await ctx.loadNotes();
    ctx.showAppMessage(`Created ${title}!`);
  },
  'append-daily': async (ctx) => {
    const now = new Date();
    const title = dailyNoteTitle(now);
    const entry = dailyEntry(now, ctx.editorContent());
    let dayNote: NoteInfo | undefined;
    try {
      dayNote = todaysNote(await listNotes(), title);
    } catch (error) {
      console.error(error);
      ctx.showAppMessage('Could not append to daily note.');
      return;
    }
    if (dayNote && ctx.selectedNote()?.filename === dayNote.filename) {
      // The open editor holds the day note's newest text: append there, so the next save keeps the entry.
      const written = await ctx.saveActiveNote(ctx.editorContent() + entry);
      ctx.showAppMessage(written ? `Appended to ${title}!` : 'Could not append to daily note.');
      return;
    }
    try {
      await writeNote({
        title,
        content: (dayNote?.content ?? '') + entry,
        isEphemeral: false,
        previousFilename: dayNote?.filename ?? null,
      });
    } catch (error) {
      console.error(error);
      ctx.showAppMessage('Could not append to daily note.');
      return;
    }
    await ctx.loadNotes();
    ctx.showAppMessage(`Appended to ${title}!`);
  },
  'lock-vault': (ctx) => ctx.setActiveTab('secrets'),
  'theme-light': (ctx) => ctx.setTheme('light'),
  'theme-dark': (ctx) => ctx.setTheme('dark'),
  'theme-system': (ctx) => ctx.setTheme('system'),
};

export function useCommandPalette(context: PaletteContext) {
  // Read at once by a toggle right after another, so that it sees the first one's result.
  const [openValue] = useState(() => createValue(false));
  const open = useSelected(openValue, (shown) => shown);
  const [query, setQuery] = useState('');
  const [selectedIdx, setSelectedIdx] = useState(0);

  const filteredCommands = useMemo(() => filterPaletteCommands(query), [query]);

  const show = openValue.set;
  const openPalette = useCallback(() => {
    setQuery('');
    setSelectedIdx(0);
    show(true);
  }, [show]);
  const closePalette = useCallback(() => show(false), [show]);
  const togglePalette = useCallback(() => {
    if (openValue.get()) show(false);
    else openPalette();
  }, [openPalette, openValue, show]);

  const runCommand = useCallback(async (id: string) => {
    show(false);
    const action = paletteActions[id];
    if (action) await action(context);
  }, [context, show]);

  return {
    open,
    setOpen: show,
    query,
    setQuery,
    selectedIdx,
    setSelectedIdx,
    filteredCommands,
    openPalette,
    togglePalette,
    closePalette,
    runCommand,
  };
}

export type PaletteState = ReturnType<typeof useCommandPalette>;
