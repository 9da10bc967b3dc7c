import type { ClipboardEntry } from '../hooks/useClipboardCapsule';

export interface ClipboardCapsuleProps {
  open: boolean;
  history: readonly ClipboardEntry[];
  selectedIdx: number;
  closeCapsule: () => void;
  pasteFromHistory: (text: string) => unknown;
}

export function ClipboardCapsule({ open, history, selectedIdx, closeCapsule, pasteFromHistory }: ClipboardCapsuleProps) {
  if (!open) return null;
  return (
    <div className="overlay-backdrop" onClick={closeCapsule}>
      <div className="modal-box" role="dialog" aria-label="Clipboard history" onClick={(e) => e.stopPropagation()}>
        <div className="modal-header">
          <h3 className="modal-title">📋 Clipboard History Capsule</h3>
          <span className="palette-shortcut">Esc to close</span>
        </div>
        <div className="modal-body">
          {history.length === 0 ? (
            <div className="clipboard-empty">Clipboard history is empty. Copy text anywhere in your desktop!</div>
          ) : (
            history.map((entry, index) => (
              <div
                // Texts are distinct within the history, but the place keeps React's keys unique regardless.
                key={index}
                className={`clipboard-item${index === selectedIdx ? ' selected' : ''}`}
                onClick={() => void pasteFromHistory(entry.text)}
              >
                {entry.text}
              </div>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
