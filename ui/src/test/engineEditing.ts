// jsdom has no editing engine: this stands in for document.execCommand and records the texts the page asked it to
// insert. `restore` puts jsdom's own back.
export function recordInsertedText(): { inserted: string[]; restore: () => void } {
  const inserted: string[] = [];
  const engineEditing = document.execCommand;
  document.execCommand = ((command: string, _ui?: boolean, value?: string) => {
    if (command === 'insertText') inserted.push(value ?? '');
    return true;
  }) as typeof document.execCommand;
  return { inserted, restore: () => void (document.execCommand = engineEditing) };
}
