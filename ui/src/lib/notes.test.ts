import { describe, expect, test } from 'vitest';
import { draftTitle, filterNotes, lineCountOf, lineRows, type NoteInfo, notePreviewText, savedNoteTitle } from './notes';
import { shortcutLabel } from './shortcut';

const note = (filename: string, content: string, is_ephemeral: boolean, title = filename): NoteInfo => ({
  filename,
  title,
  content,
  is_ephemeral,
  last_modified: 0,
});

describe('row preview', () => {
  test.each([
    ['marker line and LF removed from a draft', '<!-- ephemeral -->\nHello', true, 'Hello'],
    ['marker line with CR LF stays', '<!-- ephemeral -->\r\nHello', true, '<!-- ephemeral -->\r\nHello'.slice(0, 40)],
    ['marker kept for a saved note', '<!-- ephemeral -->\nHello', false, '<!-- ephemeral -->\nHello'],
    ['blanks and line breaks only', '  \n\t\n ', false, 'Empty note'],
    ['draft of the marker line alone', '<!-- ephemeral -->\n', true, 'Empty note'],
    ['100 letters cut to 40', 'a'.repeat(100), false, 'a'.repeat(40)],
    ['trimmed before cutting', '   word  ', false, 'word'],
    ['cut counts UTF-16 units', '😀'.repeat(30), false, '😀'.repeat(20)],
  ])('%s', (_, text, ephemeral, expected) => {
    expect(notePreviewText(text, ephemeral)).toBe(expected);
  });
});

describe('list filter', () => {
  const notes = [
    note('temp_a.md', '<!-- ephemeral -->\nalpha body', true, 'Shopping'),
    note('vault_b.md', 'Beta text', false, 'Work Plan'),
    note('temp_c.md', '<!-- ephemeral -->\nother', true, 'Ideas'),
  ];
  test.each([
    ['', 'scratch', ['temp_a.md', 'temp_c.md']],
    ['', 'vault', ['vault_b.md']],
    ['', 'secrets', []],
    ['ephemeral', 'scratch', ['temp_a.md', 'temp_c.md']],
    ['shop', 'scratch', ['temp_a.md']],
    ['WORK', 'vault', ['vault_b.md']],
    ['beta', 'vault', ['vault_b.md']],
    ['beta', 'scratch', []],
  ] as const)('query %j on %s', (query, tab, expected) => {
    expect(filterNotes(notes, query, tab).map((n) => n.filename)).toEqual(expected);
  });

  test('a note written again is found by its new text only', () => {
    const before = note('vault_b.md', 'Beta text', false, 'Work Plan');
    expect(filterNotes([before], 'beta', 'vault')).toEqual([before]);
    const after = { ...before, content: 'Gamma text' };
    expect(filterNotes([after], 'beta', 'vault')).toEqual([]);
    expect(filterNotes([after], 'GAMMA', 'vault')).toEqual([after]);
  });
});

test.each([
  ['', 1],
  ['one line', 1],
  ['a\nb\n', 3],
  ['a\r\nb', 2],
])('gutter rows of %j', (text, rows) => {
  const numbers = lineRows(lineCountOf(text));
  expect(numbers).toHaveLength(rows);
  expect(numbers[rows - 1]).toBe(rows);
});

describe('generated titles', () => {
  test('a draft is named after the local time with white space replaced', () => {
    const at = new Date(2025, 2, 9, 10, 15, 32);
    const title = draftTitle(at);
    expect(title).toBe(`Note_${at.toLocaleTimeString().replace(/\s/g, '_')}`);
    expect(title).not.toMatch(/\s/);
  });

  test('a saved note is named after the UTC date', () => {
    expect(savedNoteTitle(new Date(Date.UTC(2025, 2, 9, 23, 59)))).toBe('Note_2025-03-09');
    expect(savedNoteTitle(new Date(Date.UTC(2025, 11, 31, 0, 0)))).toBe('Note_2025-12-31');
  });
});

test.each([
  ['P', {}, 'Ctrl+P'],
  ['V', { shift: true }, 'Ctrl+Shift+V'],
  ['D', { alt: true }, 'Ctrl+Alt+D'],
  ['H', { shift: true, alt: true }, 'Ctrl+Shift+Alt+H'],
])('shortcut label of %s %j', (key, flags, expected) => {
  expect(shortcutLabel(key, flags)).toBe(expected);
});
