import { memo, type MouseEvent } from 'react';
import { useWindowedRows } from '../hooks/useWindowedRows';
import { type NoteInfo, notePreviewText, type Tab } from '../lib/notes';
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
  clipboardFilterEnabled: boolean;
  onClipboardFilterChange: (enabled: boolean) => void;
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  searchQuery: string;
  onSearchChange: (query: string) => void;
  activeTab: Tab;
  onTabChange: (tab: Tab) => void;
  filteredNotes: NoteInfo[];
  selectedNoteFilename: string | null;
  onSelectNote: (note: NoteInfo) => unknown;
  onDeleteNote: (filename: string, event: MouseEvent) => unknown;
}

// Typing in the editor renders the page again; the sidebar's props stay the same then, so it is skipped.
export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { activeTab, filteredNotes, selectedNoteFilename } = props;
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
        value={props.searchQuery}
        onChange={(e) => props.onSearchChange(e.target.value)}
      />
      <div className="tab-row">
        {sidebarTabs.map((tab) => (
          <TooltipButton
            key={tab.id}
            tip={tab.tip}
            className={`tab-btn${tab.id === activeTab ? ' active' : ''}`}
            onClick={() => props.onTabChange(tab.id)}
          >
            {tab.label}
          </TooltipButton>
        ))}
      </div>
      {activeTab !== 'secrets' && (
        <NoteList
          notes={filteredNotes}
          selectedNoteFilename={selectedNoteFilename}
          onSelectNote={props.onSelectNote}
          onDeleteNote={props.onDeleteNote}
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
            checked={props.clipboardFilterEnabled}
            onChange={(e) => props.onClipboardFilterChange(e.target.checked)}
          />
          <span>Filter sensitive clipboard items</span>
        </label>
        <div className="theme-row">
          {themeButtons.map((button) => (
            <TooltipButton
              key={button.id}
              tip={button.tip}
              className={`theme-toggle-btn${props.theme === button.id ? ' active' : ''}`}
              onClick={() => props.onThemeChange(button.id)}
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

interface NoteListProps {
  notes: NoteInfo[];
  selectedNoteFilename: string | null;
  onSelectNote: (note: NoteInfo) => unknown;
  onDeleteNote: (filename: string, event: MouseEvent) => unknown;
}

function NoteList({ notes, selectedNoteFilename, onSelectNote, onDeleteNote }: NoteListProps) {
  const rows = useWindowedRows<HTMLDivElement>(notes, noteRows);

  if (notes.length === 0) {
    return (
      <div className="note-list" ref={rows.ref}>
        <div className="note-list-empty">No notes found. Click New Draft to start writing.</div>
      </div>
    );
  }
  return (
    <div className="note-list" ref={rows.ref} onScroll={rows.onScroll}>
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
