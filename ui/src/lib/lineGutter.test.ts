import { describe, expect, test, vi } from 'vitest';
import { type Geometry, LineLayout, linesInView } from './lineGutter';

// 40 characters of 8 px fit the 320 px between the paddings.
const geometry: Geometry = {
  clientWidth: 360,
  paddingLeft: 20,
  paddingRight: 20,
  advance: 22,
  charWidth: 8,
  styleKey: 'mono 14px',
};

// Stands in for the engine: a line takes one row per 40 characters.
function counter() {
  return vi.fn((lines: string[]) => lines.map((line) => Math.ceil(line.length / 40)));
}

describe('where each line starts', () => {
  test.each([
    ['one line', 'abc', [0, 1]],
    ['an empty text is one row', '', [0, 1]],
    ['a text ending in LF has a row for its empty last line', 'a\nb\n', [0, 1, 2, 3]],
    ['a line of 100 characters takes three rows', `a\n${'x'.repeat(100)}\nb`, [0, 1, 4, 5]],
    ['a line of 40 characters just fits', `${'x'.repeat(40)}\nb`, [0, 1, 2]],
  ])('%s', (_, text, starts) => {
    expect([...new LineLayout(counter()).starts(text, geometry)]).toEqual(starts);
  });

  test('asks the engine only about lines that may wrap, once per text, and again when the width changes', () => {
    const count = counter();
    const layout = new LineLayout(count);
    const long = 'y'.repeat(90);
    const wide = '日本語'.repeat(8);
    layout.starts(`short\n${long}\n${wide}\n${long}`, geometry);
    expect(count).toHaveBeenCalledTimes(1);
    expect(count).toHaveBeenLastCalledWith([long, wide]);
    // A key in a short line: nothing measured again.
    layout.starts(`shorter\n${long}\n${wide}\n${long}`, geometry);
    expect(count).toHaveBeenCalledTimes(1);
    // A key in the long line: only that line.
    layout.starts(`shorter\n${long}z\n${wide}\n${long}`, geometry);
    expect(count).toHaveBeenLastCalledWith([`${long}z`]);
    layout.starts(`shorter\n${long}z\n${wide}\n${long}`, { ...geometry, clientWidth: 300 });
    expect(count).toHaveBeenCalledTimes(3);
    expect(count.mock.lastCall?.[0]).toHaveLength(3);
  });
});

describe('the lines in view', () => {
  // Lines of 1, 3, 1 and 2 rows.
  const starts = Int32Array.from([0, 1, 4, 5, 7]);
  test.each([
    [0, 0, [0, 0]],
    [0, 3, [0, 1]],
    // The view starts inside the wrapped line: its number stays, at its first row above the view.
    [2, 4, [1, 2]],
    [5, 20, [3, 3]],
  ])('rows %i to %i show lines %j', (first, last, lines) => {
    expect(linesInView(starts, first, last)).toEqual(lines);
  });
});
