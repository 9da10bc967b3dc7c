import { useId, type ReactNode } from 'react';

export interface DialogFrameProps {
  title: string;
  boxClassName?: string;
  role?: 'dialog' | 'alertdialog';
  onBackdrop: () => void;
  /** With a label, the header gets a ✕ button that calls `onBackdrop`. */
  closeLabel?: string;
  children?: ReactNode;
}

// The frame every dialog shares: a click on the dim backdrop dismisses, a click inside the box does not.
// Escape is left alone on purpose.
export function DialogFrame({ title, boxClassName, role = 'dialog', onBackdrop, closeLabel, children }: DialogFrameProps) {
  const titleId = useId();
  return (
    <div className="overlay-backdrop" onClick={onBackdrop}>
      <div
        className={`modal-box${boxClassName ? ` ${boxClassName}` : ''}`}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-header">
          <h3 className="modal-title" id={titleId}>
            {title}
          </h3>
          {closeLabel && (
            <button className="dialog-close-btn" aria-label={closeLabel} onClick={onBackdrop}>
              ✕
            </button>
          )}
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
