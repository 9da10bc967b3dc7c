import { memo, type MouseEvent, useMemo, useState } from 'react';
import { useDebouncedValue } from '../hooks/useDebouncedValue';
import { useWindowedRows } from '../hooks/useWindowedRows';
import { filterNotes, type NoteInfo, notePreviewText, searchDebounceMs, type Tab } from '../lib/notes';
import { useNotesView, usePage, useSettingsContext } from '../state/page';
import { useSelected } from '../state/store';
import type { Theme } from '../lib/settings';
import { shortcutLabel } from '../lib/shortcut';
import { TooltipButton } from './TooltipButton';

export const sidebarTabs: { id: Tab; label: string; tip: string }[] = [
  { id: 'scratch', label: 'Scratchpad', tip: 'Quick notes that auto-archive after 48 hours' },
  { id: 'vault', label: 'Saved', tip: 'Saved notes that stay until you delete them' },
  { id: 'secrets', label: 'Secrets', tip: 'Password-protected store for API keys and tokens' },
];

const themeButtons: { id: Theme; label: string; tip: string }[] = [
  { id: 'light', label: '☀️ Light', tip: 'Use a light background and dark text' },
  { id: 'dark', label: '🌙 Dark', tip: 'Use a dark background — default for Quarn' },
  { id: 'system', label: '🖥️ System', tip: "Match your system's light or dark mode" },
];

export interface SidebarProps {
  appVersionLabel: string;
  summonShortcutLabel: string;
}

// Takes the list, the tab and the settings from the page; typing in the editor renders none of it.
export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const page = usePage();
  const settings = useSettingsContext();
  const activeTab = useSelected(page.tab, (shown) => shown);
  const notes = useNotesView((view) => view.notes);
  const listed = useNotesView((view) => view.listed);
  const selectedNoteFilename = useNotesView((view) => view.selectedNote?.filename ?? null);
  // The list follows the search 250 ms after the last keystroke.
  const [searchQuery, setSearchQuery] = useState('');
  const delayedSearch = useDebouncedValue(searchQuery, searchDebounceMs);
  const filteredNotes = useMemo(() => filterNotes(notes, delayedSearch, activeTab), [notes, delayedSearch, activeTab]);
  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <span className="brand">
          <span className="brand-mark">✦</span> Tolvek Quarn
        </span>
        <span className="version-label">{props.appVersionLabel}</span>
      </div>
      <input
        className="search-input"
        type="text"
        placeholder="Search notes... (Ctrl+P)"
        value={searchQuery}
        onChange={(e) => setSearchQuery(e.target.value)}
      />
      <div className="tab-row">
        {sidebarTabs.map((tab) => (
          <TooltipButton
            key={tab.id}
            tip={tab.tip}
            className={`tab-btn${tab.id === activeTab ? ' active' : ''}`}
            onClick={() => page.tab.set(tab.id)}
          >
            {tab.label}
          </TooltipButton>
        ))}
      </div>
      {activeTab !== 'secrets' && (
        <NoteList
          notes={filteredNotes}
          listed={listed}
          selectedNoteFilename={selectedNoteFilename}
          onSelectNote={page.selectNote}
          onDeleteNote={page.notes.deleteNote}
        />
      )}
      <div className="sidebar-footer">
        <div className="hint-row">
          <kbd>{shortcutLabel('P')}</kbd> <span>Palette</span>
        </div>
        <div className="hint-row">
          <kbd>{shortcutLabel('V', { shift: true })}</kbd> <span>Clipboard</span>
        </div>
        <div className="hint-row">
          <kbd>{props.summonShortcutLabel}</kbd> <span>Summon</span>
        </div>
        <label
          className="filter-switch has-tooltip"
          data-tooltip="Hide likely passwords and API keys from clipboard history"
        >
          <input
            type="checkbox"
            checked={settings.clipboardFilterEnabled}
            onChange={(e) => settings.setClipboardFilterEnabled(e.target.checked)}
          />
          <span>Filter sensitive clipboard items</span>
        </label>
        <div className="theme-row">
          {themeButtons.map((button) => (
            <TooltipButton
              key={button.id}
              tip={button.tip}
              className={`theme-toggle-btn${settings.theme === button.id ? ' active' : ''}`}
              onClick={() => settings.setTheme(button.id)}
            >
              {button.label}
            </TooltipButton>
          ))}
        </div>
      </div>
    </aside>
  );
});

// Rows are one title line and one preview line, plus the list's gap.
const noteRows = { rowSelector: '.note-item', gap: 4, guessedStride: 52 + 4 };

export interface NoteListProps {
  notes: NoteInfo[];
  // False until the first listing is in: a start with many notes shows an empty list meanwhile, not "No notes found".
  listed?: boolean;
  selectedNoteFilename: string | null;
  onSelectNote: (note: NoteInfo) => unknown;
  onDeleteNote: (filename: string, event: MouseEvent) => unknown;
}

export function NoteList({ notes, listed = true, selectedNoteFilename, onSelectNote, onDeleteNote }: NoteListProps) {
  const [listRef, rows] = useWindowedRows<HTMLDivElement>(notes, noteRows);

  if (notes.length === 0) {
    return (
      <div className="note-list" ref={listRef}>
        {listed && <div className="note-list-empty">No notes found. Click New Draft to start writing.</div>}
      </div>
    );
  }
  return (
    <div className="note-list" ref={listRef} onScroll={rows.onScroll}>
      {rows.spacerBefore && <div aria-hidden="true" style={rows.spacerBefore} />}
      {notes.slice(rows.first, rows.last).map((note) => (
        <div
          key={note.filename}
          className={`note-item${note.filename === selectedNoteFilename ? ' selected' : ''}`}
          onClick={() => void onSelectNote(note)}
        >
          <div className="note-item-head">
            <span className="note-item-title">{note.title}</span>
            {note.is_ephemeral ? (
              <span className="note-badge ephemeral">Scratch</span>
            ) : (
              <span className="note-badge vault">Saved</span>
            )}
            <button
              className="delete-btn has-tooltip"
              data-tooltip="Delete this note permanently"
              onClick={(e) => void onDeleteNote(note.filename, e)}
            >
              ✕
            </button>
          </div>
          <div className="note-item-preview">{notePreviewText(note.content, note.is_ephemeral)}</div>
        </div>
      ))}
      {rows.spacerAfter && <div aria-hidden="true" style={rows.spacerAfter} />}
    </div>
  );
}
