// Text the page changes itself (a capsule paste, a palette action) goes through the editing engine, like typing,
// so the field's own undo and redo cover it. Only the changed middle is replaced, which keeps the caret after it.
export function replaceUndoably(field: HTMLTextAreaElement, next: string): boolean {
  const current = field.value;
  if (current === next) return true;
  const shorter = Math.min(current.length, next.length);
  let start = 0;
  while (start < shorter && current[start] === next[start]) start++;
  let end = 0;
  while (end < shorter - start && current[current.length - 1 - end] === next[next.length - 1 - end]) end++;
  const middle = next.slice(start, next.length - end);
  field.focus();
  field.setSelectionRange(start, current.length - end);
  try {
    // Engines without editing commands (jsdom) answer false or throw; the caller then sets the text itself.
    if (typeof document.execCommand !== 'function') return false;
    if (!document.execCommand(middle === '' ? 'delete' : 'insertText', false, middle)) return false;
  } catch {
    return false;
  }
  return field.value === next;
}
