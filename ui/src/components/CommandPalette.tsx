import { useRef } from 'react';
import { type PaletteCommand, paletteCommands } from '../lib/palette';
import { useDialogFocus } from './DialogFrame';

export interface CommandPaletteProps {
  open: boolean;
  query: string;
  setQuery: (query: string) => void;
  selectedIdx: number;
  closePalette: () => void;
  runCommand: (id: string) => unknown;
  filteredCommands: readonly PaletteCommand[];
}

export function CommandPalette({ open, query, setQuery, selectedIdx, closePalette, runCommand, filteredCommands }: CommandPaletteProps) {
  const boxRef = useRef<HTMLDivElement | null>(null);
  useDialogFocus(boxRef, open);
  if (!open) return null;
  // Nothing matching shows the whole table rather than an empty list.
  const shown = filteredCommands.length > 0 ? filteredCommands : paletteCommands;
  return (
    <div className="overlay-backdrop" onClick={closePalette}>
      <div
        ref={boxRef}
        className="modal-box palette-box"
        role="dialog"
        aria-label="Command palette"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}>
        <input
          data-autofocus
          className="palette-search"
          type="text"
          placeholder="Type a notepad action command..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="palette-list">
          {shown.map((command, index) => (
            <div
              key={command.id}
              className={`palette-item${index === selectedIdx ? ' selected' : ''}`}
              onClick={() => void runCommand(command.id)}
            >
              <div className="palette-item-text">
                <div className="palette-item-name">{command.name}</div>
                <div className="palette-item-desc">{command.desc}</div>
              </div>
              <span className="palette-shortcut">{command.shortcut}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
