declare global {
  interface Window {
    // Set by index.html's first script: the text typed on the first screen, before the page took over.
    __TOLVEK_TYPED_AHEAD__?: { text: string };
  }
}

// Once: the first script stops keeping keys when it is taken.
export function takeTypedAhead(): string {
  const typed = window.__TOLVEK_TYPED_AHEAD__?.text ?? '';
  delete window.__TOLVEK_TYPED_AHEAD__;
  return typed;
}
