// The open note's text, outside React's state: a key press changes it without rendering the page again. Only
// what shows the text follows it: the text area holds what is typed itself and takes a text the page puts;
// the preview and the line numbers listen and do their part when their frame or timer comes.
export interface EditorText {
  get(): string;
  // Counts the texts the page put (opening, clearing, a palette or capsule change): a field showing the text
  // takes it again whenever this changes. Typing never changes it, since the field already holds its keys.
  puts(): number;
  // `typed` marks text that came from the field itself.
  set(text: string, typed: boolean): void;
  subscribe(listener: () => void): () => void;
}

export function createEditorText(initial = ''): EditorText {
  let text = initial;
  let puts = 0;
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    puts: () => puts,
    set(next, typed) {
      if (next === text && typed) return;
      text = next;
      if (!typed) puts += 1;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
