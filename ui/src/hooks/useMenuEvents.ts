import { useEffect, useEffectEvent } from 'react';
import { listenEvent, type Unlisten } from '../lib/bridge';
import type { EditorView } from '../lib/notes';
import { type MenuEventName, menuEventNames } from '../lib/protocol';
import type { Theme } from '../lib/settings';
import type { SaveOptions } from './useNotes';

export interface MenuOperations {
  openAbout: (autoCheckUpdates: boolean) => void;
  openHelp: () => void;
  createNewDraft: () => unknown;
  createNewSavedNote: () => unknown;
  saveNoteNow: (options?: SaveOptions) => unknown;
  deleteCurrentNote: () => unknown;
  archiveStale: () => unknown;
  setEditorView: (view: EditorView) => void;
  openPalette: () => void;
  openClipboard: () => void;
  toggleLineNumbers: () => void;
  setTheme: (theme: Theme) => void;
}

// One action for each menu event of the shared list, and none besides.
const menuActions: Record<MenuEventName, (ops: MenuOperations) => unknown> = {
  'menu-about': (ops) => ops.openAbout(false),
  'menu-check-updates': (ops) => ops.openAbout(true),
  'menu-new-draft': (ops) => ops.createNewDraft(),
  'menu-new-saved-note': (ops) => ops.createNewSavedNote(),
  'menu-save': (ops) => ops.saveNoteNow(),
  'menu-save-permanent': (ops) => ops.saveNoteNow({ promoteToSaved: true }),
  'menu-delete-note': (ops) => ops.deleteCurrentNote(),
  'menu-archive-stale': (ops) => ops.archiveStale(),
  'menu-view-edit': (ops) => ops.setEditorView('edit'),
  'menu-view-split': (ops) => ops.setEditorView('split'),
  'menu-view-preview': (ops) => ops.setEditorView('preview'),
  'menu-command-palette': (ops) => ops.openPalette(),
  'menu-clipboard-history': (ops) => ops.openClipboard(),
  'menu-toggle-line-numbers': (ops) => ops.toggleLineNumbers(),
  'menu-theme-light': (ops) => ops.setTheme('light'),
  'menu-theme-dark': (ops) => ops.setTheme('dark'),
  'menu-theme-system': (ops) => ops.setTheme('system'),
  'menu-help': (ops) => ops.openHelp(),
};

export { menuEventNames };

export function useMenuEvents(operations: MenuOperations): void {
  // Each event reaches the newest operations without listening anew.
  const run = useEffectEvent((name: MenuEventName) => menuActions[name](operations));

  useEffect(() => {
    let live = true;
    const unlisteners: Unlisten[] = [];
    for (const name of menuEventNames) {
      listenEvent(name, () => void run(name)).then(
        (unlisten) => {
          if (live) unlisteners.push(unlisten);
          else void unlisten();
        },
        (error) => console.error(`Failed to listen for ${name}:`, error),
      );
    }
    return () => {
      live = false;
      for (const unlisten of unlisteners) void unlisten();
    };
  }, []);
}
