import { describe, expect, test } from 'vitest';
import { dailyEntry, dailyNoteTemplate, dailyNoteTitle, formatJson, prettifyMarkdown } from './textActions';

describe('format-json', () => {
  test.each([
    ['drops __proto__ and keeps the order, empty array as []', '{"b":1,"__proto__":{"x":1},"a":[]}', '{\n  "b": 1,\n  "a": []\n}'],
    ['drops both names at any depth', '{"k":[{"constructor":1,"v":{"__proto__":2,"w":3}}]}', '{\n  "k": [\n    {\n      "v": {\n        "w": 3\n      }\n    }\n  ]\n}'],
    ['the last duplicate wins at the first one\'s place', '{"a":1,"b":2,"a":3}', '{\n  "a": 3,\n  "b": 2\n}'],
    ['index-like names first, ascending; leading zeros and negatives keep their place', '{"z":0,"10":1,"01":2,"2":3,"-1":4}', '{\n  "2": 3,\n  "10": 1,\n  "z": 0,\n  "01": 2,\n  "-1": 4\n}'],
    ['empty object', ' {} ', '{}'],
    ['a number alone', ' 12.50 ', '12.5'],
    ['a string alone', '"hi"', '"hi"'],
    ['digits beyond double precision are lost', '[0.1000000000000000055511151231257827, 12345678901234567890]', '[\n  0.1,\n  12345678901234567000\n]'],
    ['escapes are written back', '{"t":"a\\u0001\\"b"}', '{\n  "t": "a\\u0001\\"b"\n}'],
  ])('%s', (_, input, output) => {
    expect(formatJson(input)).toBe(output);
  });

  test.each([
    ['empty text', ''],
    ['trailing comma', '{"a":1,}'],
    ['single quotes', "{'a':1}"],
    ['two values', '1 2'],
    // Written back as null it would silently lose the number.
    ['a number beyond double range', '{"big":1e400}'],
  ])('refuses %s', (_, input) => {
    expect(formatJson(input)).toBeNull();
  });

  test('the result is a plain object with no reach into the prototype', () => {
    const parsed = JSON.parse(formatJson('{"__proto__":{"polluted":true},"ok":1}')!);
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(parsed)).toEqual(['ok']);
  });
});

describe('prettify-markdown', () => {
  test.each([
    ['a hyphen and a letter gets a blank', '-item', '- item'],
    ['a hyphen, a blank and a letter stays', '- item', '- item'],
    ['an indented hyphen stays', '  -item', '  -item'],
    ['two hyphens and a letter', '--x', '- -x'],
    ['a lone hyphen gets a trailing blank', '-', '- '],
    ['a thematic break stays', '---', '---'],
    ['a long break with trailing blanks stays', '-----  ', '-----  '],
    ['a heading underline of two hyphens stays', 'Title\n--', 'Title\n--'],
    ['a break line ending in CR stays, other CR lines keep their CR', '---\r\n-a\r', '---\r\n- a\r'],
    ['headings and other lines are untouched', '#Head\n*x\n-a\n\n-b', '#Head\n*x\n- a\n\n- b'],
    ['a hyphen followed by a tab gets a blank', '-\tx', '- \tx'],
  ])('%s', (_, input, output) => {
    expect(prettifyMarkdown(input)).toBe(output);
  });
});

describe('day note texts', () => {
  // 23:30 on 9 March in UTC-5 is already 10 March in UTC.
  const late = new Date(Date.UTC(2025, 2, 10, 4, 30));
  test('title and template use the UTC date', () => {
    expect(dailyNoteTitle(late)).toBe('Daily_Note_2025-03-10');
    expect(dailyNoteTemplate(late)).toBe('## Log: 2025-03-10\n\n*   Active drafting logs...');
  });
  test('the entry starts with two line feeds and carries the local time and the whole text', () => {
    expect(dailyEntry(late, 'a\nb')).toBe(`\n\n*   [Logged at ${late.toLocaleTimeString()}]: a\nb`);
  });
});
