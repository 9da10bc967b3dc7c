import { useId, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';

export interface DialogFrameProps {
  title: string;
  boxClassName?: string;
  role?: 'dialog' | 'alertdialog';
  onBackdrop: () => void;
  /** With a label, the header gets a ✕ button that calls `onBackdrop`. */
  closeLabel?: string;
  children?: ReactNode;
}

const focusableSelector = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

function focusablesIn(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusableSelector));
}

// The open dialogs' boxes, the newest last: only the newest keeps the focus, so one dialog over another works.
const openBoxes: HTMLElement[] = [];

export function isDialogOpen(): boolean {
  return openBoxes.length > 0;
}

function topBox(): HTMLElement | undefined {
  return openBoxes[openBoxes.length - 1];
}

function onTab(event: KeyboardEvent) {
  const box = topBox();
  // Shift+Tab can arrive as the key of its own X keysym (ISO_Left_Tab), which the engine does not call "Tab".
  const tab = event.key === 'Tab' || event.keyCode === 9;
  if (!tab || !box) return;
  const items = focusablesIn(box);
  const current = document.activeElement;
  const inside = current instanceof Node && box.contains(current);
  if (items.length === 0) {
    event.preventDefault();
    box.focus();
    return;
  }
  // The dialog moves the focus itself, in document order, so nothing the engine counts as focusable on its own
  // (a scrolling body) leads out of it.
  event.preventDefault();
  const at = inside && current instanceof HTMLElement ? items.indexOf(current) : -1;
  const step = event.shiftKey ? -1 : 1;
  const next = at === -1 ? (event.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
  items[next].focus();
}

function initialFocus(box: HTMLElement) {
  const chosen =
    box.querySelector<HTMLElement>('[data-autofocus]') ??
    box.querySelector<HTMLElement>('.dialog-close-btn') ??
    focusablesIn(box.querySelector('.modal-body') ?? box)[0] ??
    focusablesIn(box)[0] ??
    box;
  chosen.focus();
}

/**
 * A dialog takes the focus when it opens (its `data-autofocus` element, else its ✕, else the first control of its
 * body, else the box itself: Enter there closes or cancels), keeps Tab and Shift+Tab inside itself, and gives the focus back where it was when it closes.
 * Without this the keys went on to the page behind the backdrop: Enter after a refused unlock sent the password
 * again.
 */
export function useDialogFocus(boxRef: RefObject<HTMLElement | null>, open = true) {
  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!open || !box) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (openBoxes.length === 0) {
      document.addEventListener('keydown', onTab, true);
    }
    openBoxes.push(box);
    if (!box.contains(document.activeElement)) initialFocus(box);
    return () => {
      openBoxes.splice(openBoxes.indexOf(box), 1);
      if (openBoxes.length === 0) {
        document.removeEventListener('keydown', onTab, true);
      }
      const now = document.activeElement;
      const lost = now === null || now === document.body || box.contains(now);
      if (!lost) return;
      const back = topBox();
      if (before && before.isConnected && before !== document.body && (!back || back.contains(before))) {
        before.focus();
      } else if (back) {
        initialFocus(back);
      }
    };
  }, [boxRef, open]);
}

// The frame every dialog shares: a click on the dim backdrop dismisses, a click inside the box does not.
// Escape is left alone on purpose.
export function DialogFrame({ title, boxClassName, role = 'dialog', onBackdrop, closeLabel, children }: DialogFrameProps) {
  const titleId = useId();
  const boxRef = useRef<HTMLDivElement | null>(null);
  useDialogFocus(boxRef);
  return (
    <div className="overlay-backdrop" onClick={onBackdrop}>
      <div
        ref={boxRef}
        className={`modal-box${boxClassName ? ` ${boxClassName}` : ''}`}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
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
