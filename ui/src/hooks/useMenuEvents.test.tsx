import { act, renderHook } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import type { MenuEventName } from '../lib/protocol';
import { FakeShell } from '../test/fakeShell';
import { type MenuOperations, useMenuEvents } from './useMenuEvents';

// Each menu event and what it does.
const menuTable: [MenuEventName, string, unknown[]][] = [
  ['menu-about', 'openAbout', [false]],
  ['menu-check-updates', 'openAbout', [true]],
  ['menu-new-draft', 'createNewDraft', []],
  ['menu-new-saved-note', 'createNewSavedNote', []],
  ['menu-save', 'saveNoteNow', []],
  ['menu-save-permanent', 'saveNoteNow', [{ promoteToSaved: true }]],
  ['menu-delete-note', 'deleteCurrentNote', []],
  ['menu-archive-stale', 'archiveStale', []],
  ['menu-view-edit', 'setEditorView', ['edit']],
  ['menu-view-split', 'setEditorView', ['split']],
  ['menu-view-preview', 'setEditorView', ['preview']],
  ['menu-command-palette', 'openPalette', []],
  ['menu-clipboard-history', 'openClipboard', []],
  ['menu-toggle-line-numbers', 'toggleLineNumbers', []],
  ['menu-theme-light', 'setTheme', ['light']],
  ['menu-theme-dark', 'setTheme', ['dark']],
  ['menu-theme-system', 'setTheme', ['system']],
  ['menu-help', 'openHelp', []],
];

describe('menu events', () => {
  function operations(): MenuOperations & Record<string, ReturnType<typeof vi.fn>> {
    const names = ['openAbout', 'openHelp', 'createNewDraft', 'createNewSavedNote', 'saveNoteNow', 'deleteCurrentNote',
      'archiveStale', 'setEditorView', 'openPalette', 'openClipboard', 'toggleLineNumbers', 'setTheme'];
    return Object.fromEntries(names.map((n) => [n, vi.fn()])) as never;
  }

  test.each(menuTable)('%s', async (event, op, args) => {
    const shell = new FakeShell();
    const first = operations();
    const newest = operations();
    const hook = renderHook(({ ops }) => useMenuEvents(ops), { initialProps: { ops: first } });
    await act(async () => {});
    hook.rerender({ ops: newest });
    shell.emit(event);
    expect(newest[op]).toHaveBeenCalledTimes(1);
    expect(newest[op]).toHaveBeenCalledWith(...args);
    for (const fn of Object.values(first)) expect(fn).not.toHaveBeenCalled();
  });

  test('the page listens for exactly the events above, once each, and for none once it is gone', async () => {
    const shell = new FakeShell();
    const hook = renderHook(() => useMenuEvents(operations()));
    await act(async () => {});
    expect(menuTable.map(([event]) => shell.listenerCount(event))).toEqual(menuTable.map(() => 1));
    expect(shell.listenerCount()).toBe(menuTable.length);
    hook.unmount();
    await act(async () => {});
    expect(shell.listenerCount()).toBe(0);
  });
});
