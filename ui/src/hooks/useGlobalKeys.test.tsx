import { act, renderHook } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import type { Tab } from '../lib/notes';
import { useGlobalKeys } from './useGlobalKeys';

describe('page-wide keys', () => {
  function keys(isWindows: boolean, tab: Tab = 'scratch', isEphemeral = true) {
    const ops = {
      onShowHelp: vi.fn(),
      onDismissOverlays: vi.fn(),
      onSaveNote: vi.fn(),
      onNewDraft: vi.fn(),
      onTogglePalette: vi.fn(),
      onToggleClipboard: vi.fn(),
    };
    renderHook(() =>
      useGlobalKeys({ isWindows, activeTab: () => tab, isDraft: () => isEphemeral, ...ops }),
    );
    return ops;
  }

  function press(target: Element, init: KeyboardEventInit) {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    act(() => void target.dispatchEvent(event));
    return event;
  }

  function field(tag: 'input' | 'textarea' | 'div') {
    const el = document.createElement(tag);
    if (tag === 'div') el.setAttribute('contenteditable', 'true');
    document.body.append(el);
    return el;
  }

  test.each([
    ['F1 on Windows opens Help', true, { key: 'F1' }, 'onShowHelp', true],
    ['Escape dismisses the overlays', true, { key: 'Escape' }, 'onDismissOverlays', false],
    ['Ctrl+S saves with promotion of a draft', true, { key: 's', ctrlKey: true }, 'onSaveNote', true],
    ['Meta+N creates a draft', true, { key: 'N', metaKey: true }, 'onNewDraft', true],
    ['Ctrl+P toggles the palette', true, { key: 'p', ctrlKey: true }, 'onTogglePalette', true],
    ['Ctrl+Shift+P toggles the palette', true, { key: 'P', ctrlKey: true, shiftKey: true }, 'onTogglePalette', true],
    ['Ctrl+Shift+V toggles the capsule', true, { key: 'V', ctrlKey: true, shiftKey: true }, 'onToggleClipboard', true],
  ] as const)('%s', (_, isWindows, init, op, prevented) => {
    const ops = keys(isWindows);
    const event = press(document.body, init);
    for (const [name, fn] of Object.entries(ops)) expect(fn).toHaveBeenCalledTimes(name === op ? 1 : 0);
    expect(event.defaultPrevented).toBe(prevented);
    if (op === 'onSaveNote') expect(ops.onSaveNote).toHaveBeenCalledWith({ promoteToSaved: true });
  });

  test.each([
    ['F1 outside Windows', false, { key: 'F1' }],
    ['Ctrl+Shift+S', true, { key: 'S', ctrlKey: true, shiftKey: true }],
    ['Ctrl+V without Shift', true, { key: 'v', ctrlKey: true }],
    ['a plain P', true, { key: 'p' }],
  ] as const)('%s passes on', (_, isWindows, init) => {
    const ops = keys(isWindows);
    const event = press(document.body, init);
    for (const fn of Object.values(ops)) expect(fn).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
  });

  test.each(['input', 'textarea', 'div'] as const)('Ctrl+P inside an editable %s is left alone', (tag) => {
    const ops = keys(true);
    const event = press(field(tag), { key: 'p', ctrlKey: true });
    expect(ops.onTogglePalette).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
  });

  test('Ctrl+S on a saved note saves it without promotion', () => {
    const ops = keys(true, 'vault', false);
    press(document.body, { key: 's', ctrlKey: true });
    expect(ops.onSaveNote).toHaveBeenCalledWith({ promoteToSaved: false });
  });
});
