import { useEffect, useEffectEvent } from 'react';
import type { Tab } from '../lib/notes';
import type { SaveOptions } from './useNotes';

export interface GlobalKeyOptions {
  isWindows: boolean;
  // Read at the key press.
  activeTab: () => Tab;
  isDraft: () => boolean;
  onShowHelp: () => void;
  onDismissOverlays: () => void;
  onSaveNote: (options: SaveOptions) => unknown;
  onNewDraft: () => unknown;
  onTogglePalette: () => void;
  onToggleClipboard: () => void;
}

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  // isContentEditable where the engine has it; the attribute otherwise.
  return (
    target.isContentEditable === true ||
    target.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') !== null
  );
}

export function useGlobalKeys(options: GlobalKeyOptions): void {
  // Subscribed once; each key runs against the newest options.
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    const o = options;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (o.isWindows && event.key === 'F1') {
      event.preventDefault();
      o.onShowHelp();
    } else if (event.key === 'Escape') {
      o.onDismissOverlays();
    } else if (mod && !event.shiftKey && key === 's') {
      event.preventDefault();
      event.stopPropagation();
      if (o.activeTab() !== 'secrets') void o.onSaveNote({ promoteToSaved: o.isDraft() });
    } else if (mod && !event.shiftKey && key === 'n') {
      event.preventDefault();
      event.stopPropagation();
      if (o.activeTab() !== 'secrets') void o.onNewDraft();
    } else if (mod && key === 'p' && !isTextField(event.target)) {
      event.preventDefault();
      o.onTogglePalette();
    } else if (mod && event.shiftKey && key === 'v') {
      event.preventDefault();
      o.onToggleClipboard();
    }
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    document.addEventListener('keydown', listener);
    return () => document.removeEventListener('keydown', listener);
  }, []);
}
