// Keys typed into the editor before a click elsewhere belong to the editor, even when the engine hands them
// over after the click: it queues key presses apart from mouse presses, so while it still works through keys
// a click can overtake them and the rest of the keys would land in the field clicked (the title, and from
// there the file name). Each event carries the time it was made, so a key older than the click that took the
// focus away goes into the text where the caret was, and the field clicked only gets the keys typed after.

export interface EarlierKeysTarget {
  // The text area while it is shown.
  field(): HTMLTextAreaElement | null;
  // The text, and a way to change it while the text area is not shown.
  text(): string;
  setText(text: string): void;
}

// The edit a key makes in a text with a selection: the range it replaces and what it puts there; null for keys
// that do not edit text (those go on to the field clicked, as any key after the click does).
export function editOfKey(
  key: KeyboardEvent,
  text: string,
  start: number,
  end: number,
): { from: number; to: number; insert: string } | null {
  if (key.ctrlKey || key.metaKey || key.altKey || key.isComposing) return null;
  if (key.key === 'Enter') return { from: start, to: end, insert: '\n' };
  if ([...key.key].length === 1) return { from: start, to: end, insert: key.key };
  if (start !== end && (key.key === 'Backspace' || key.key === 'Delete')) return { from: start, to: end, insert: '' };
  // One character either side, a surrogate pair whole.
  if (key.key === 'Backspace') {
    return { from: Math.max(0, start - (isLowSurrogate(text, start - 1) ? 2 : 1)), to: start, insert: '' };
  }
  if (key.key === 'Delete') {
    return { from: start, to: Math.min(text.length, start + (isLowSurrogate(text, start + 1) ? 2 : 1)), insert: '' };
  }
  return null;
}

function isLowSurrogate(text: string, index: number): boolean {
  const code = text.charCodeAt(index);
  return code >= 0xdc00 && code <= 0xdfff;
}

// Watches the page for a click that takes the focus from the text area; answers the cleanup.
export function keepEarlierKeys(target: EarlierKeysTarget): () => void {
  // The click's time and the selection the text area had then; null once a key younger than the click came.
  let pending: { at: number; start: number; end: number } | null = null;

  const onPointer = (event: MouseEvent) => {
    const field = target.field();
    if (field && document.activeElement === field && event.target !== field) {
      pending = { at: event.timeStamp, start: field.selectionStart, end: field.selectionEnd };
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (!pending) return;
    const field = target.field();
    if (event.timeStamp >= pending.at || (field && document.activeElement === field)) {
      pending = null;
      return;
    }
    const text = field ? field.value : target.text();
    const edit = editOfKey(event, text, Math.min(pending.start, text.length), Math.min(pending.end, text.length));
    if (!edit) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const caret = edit.from + edit.insert.length;
    pending = { at: pending.at, start: caret, end: caret };
    if (field) {
      // As a typed key: the text area's input event takes it to the notes state and the save timer.
      field.setRangeText(edit.insert, edit.from, edit.to, 'end');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    } else {
      target.setText(text.slice(0, edit.from) + edit.insert + text.slice(edit.to));
    }
  };

  window.addEventListener('mousedown', onPointer, true);
  window.addEventListener('keydown', onKey, true);
  return () => {
    window.removeEventListener('mousedown', onPointer, true);
    window.removeEventListener('keydown', onKey, true);
  };
}
