import { afterEach, describe, expect, test, vi } from 'vitest';
import { keepEarlierKeys } from './earlierKeys';

// The editor holds "note|" with the caret at the end, the user clicks the title at time 100; `withField` false
// takes the text area away with the click.
function setup(withField = true) {
  document.body.innerHTML = '<textarea></textarea><input class="title">';
  const area = document.querySelector('textarea')!;
  const title = document.querySelector('input')!;
  area.value = 'note';
  area.focus();
  area.setSelectionRange(4, 4);
  const inputs = vi.fn();
  area.addEventListener('input', () => inputs(area.value));
  let text = 'note';
  const setText = vi.fn((next: string) => (text = next));
  let shown = true;
  const stop = keepEarlierKeys({ field: () => (shown ? area : null), text: () => text, setText });
  const at = (event: Event, time: number) => {
    Object.defineProperty(event, 'timeStamp', { value: time });
    return event;
  };
  title.dispatchEvent(at(new MouseEvent('mousedown', { bubbles: true }), 100));
  title.focus();
  shown = withField;
  // Answers whether the key went on to the title.
  const key = (name: string, time: number, mods: KeyboardEventInit = {}) =>
    title.dispatchEvent(at(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...mods }), time));
  return { area, inputs, setText, key, stop };
}

describe('keys typed before a click that took the focus from the editor', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  test('go into the text at the caret as typed keys; keys typed after the click go on to the field clicked', () => {
    const t = setup();
    expect(t.key('a', 60)).toBe(false);
    expect(t.key('Enter', 70)).toBe(false);
    expect(t.key('b', 80)).toBe(false);
    expect(t.key('Backspace', 90)).toBe(false);
    expect(t.key('c', 95)).toBe(false);
    expect(t.area.value).toBe('notea\nc');
    expect(t.inputs).toHaveBeenLastCalledWith('notea\nc');
    expect(t.key('X', 120)).toBe(true);
    // Once a key after the click came, the order is the engine's again.
    expect(t.key('d', 99)).toBe(true);
    expect(t.area.value).toBe('notea\nc');
    t.stop();
  });

  test('shortcuts and keys that edit nothing go on as they are', () => {
    const t = setup();
    expect(t.key('s', 60, { ctrlKey: true })).toBe(true);
    expect(t.key('ArrowLeft', 70)).toBe(true);
    expect(t.key('e', 80)).toBe(false);
    expect(t.area.value).toBe('notee');
    t.stop();
  });

  test('with the text area gone (the click chose Preview), the text itself takes them', () => {
    const t = setup(false);
    expect(t.key('z', 60)).toBe(false);
    expect(t.setText).toHaveBeenLastCalledWith('notez');
    t.stop();
  });
});
