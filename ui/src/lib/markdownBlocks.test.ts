// The piecewise renderer must give exactly marked's output for the whole text: checked on the CommonMark
// examples (alone, and joined into long documents so that their pieces meet), on GitHub-flavour cases and on long
// generated notes, and along a run of edits that reuses the renderer's pieces.
import spec from 'commonmark-spec';
import { describe, expect, test } from 'vitest';
import { markdownToHtml, renderMarkdown } from './markdown';
import { createBlockRenderer, cutPoints } from './markdownBlocks';
import { createPieceSanitizer } from './previewRenderer';

const examples = spec.tests.map((t) => t.markdown.replace(/→/g, '\t'));

const gfmExamples = [
  '| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 |\n\nafter',
  '| a |\n|---|\n| `x|y` | \\| |\n> quote',
  'a | b\n--|--\n1 | 2\n\n- [ ] open\n- [x] done\n  - [X] nested',
  '~~gone~~ ~one~ ~~~three~~~',
  'see https://example.org, www.example.com/a_(b) and mail@example.com.',
  '<https://example.org> <mail@example.com>',
  'line one\nline two  \nline three\\\nline four',
  '1. one\n2. two\n\n   para in two\n\n3) other',
];

// A deterministic stream of choices, so that a failure names a reproducible case.
function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1103515245 + 12345) >>> 0;
    return state / 2 ** 32;
  };
}

function shuffled<T>(items: T[], seed: number): T[] {
  const next = random(seed);
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(next() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// Long notes with the constructs that can run across pieces.
// Without the note's own HTML, every piece is sanitised on its own: the path most notes take.
function generatedNote(seed: number, blocks: number, ownHtml = true): string {
  const next = random(seed);
  const pick = <T,>(items: T[]) => {
    const allowed = ownHtml ? items : items.filter((item) => !/</.test(String(typeof item === 'function' ? item() : item)));
    return allowed[Math.floor(next() * allowed.length)];
  };
  const word = () => pick(['alpha', 'beta', '**bold**', '_em_', '`code`', '[ref]', '[Other Ref][]', 'https://x.org', '<a href="/x">', '</a>', 'plain']);
  const line = () => Array.from({ length: 3 + Math.floor(next() * 6) }, word).join(' ');
  const parts = [
    () => `${line()}\n${line()}\n`,
    () => `# ${line()}\n`,
    () => '```js\nconst a = 1;\n\n\nfunction f() {}\n\nnot a paragraph\n```\n',
    () => '~~~~\nfence\n\n```\nstill fence\n~~~~~\n',
    () => '```\nunclosed until a later fence\n\ntext\n',
    () => `- item ${line()}\n\n  continued\n\n  - nested\n\n    deeper\n- next\n`,
    () => `1. first\n\n   \`\`\`\n   in item\n\n   still in item\n   \`\`\`\n2. second\n`,
    () => `[ref]: https://example.com/${seed} "a title\n\nover a blank line"\n`,
    () => `[other ref]: </a b> 'single'\n`,
    () => `[ref]: /later-definition-loses\n`,
    () => '<!-- a comment\n\nthat spans\n\nblank lines -->\n',
    () => '<div>\n*not emphasis*\n</div>\n',
    () => '<pre>\nraw\n\nstill raw\n</pre>\n',
    () => `> quote ${line()}\nlazy line\n\n> next quote\n`,
    () => `| h | i |\n|---|---|\n| ${word()} | ${word()} |\n`,
    () => `    indented code\n\n    more\n`,
    () => `Setext\n===\n\n${line()}\n---\n`,
    () => `<pre>${line()}\n`,
    () => `* * *\n`,
    () => `${line()}\n[ref]: /def-after-paragraph\n`,
  ];
  return Array.from({ length: blocks }, () => pick(parts)()).join(pick(['\n', '\n\n', '\n\n\n', '\n \n']));
}

// marked's pieces, and the page's sanitised segments, as the preview builds them along a run of texts.
function createPipeline() {
  const pieces = createBlockRenderer();
  const sanitize = createPieceSanitizer();
  return (text: string) => {
    const out = pieces(text);
    return { marked: out.map((p) => p.html).join(''), sanitised: sanitize(out).join('') };
  };
}

function expectSame(render: ReturnType<typeof createPipeline>, text: string) {
  const out = render(text);
  expect(out.marked).toBe(markdownToHtml(text));
  expect(out.sanitised).toBe(renderMarkdown(text));
}

describe('piecewise rendering gives marked output for the whole text', { timeout: 60_000 }, () => {
  test('each CommonMark example alone', () => {
    for (const example of examples) expectSame(createPipeline(), example);
  });

  test.each([
    ['blank lines', '\n\n'],
    ['a paragraph', '\n\nbetween\n\n'],
    ['one line break', '\n'],
    ['nothing', ''],
  ])('the CommonMark examples joined by %s, in order and shuffled', (_, joint) => {
    const render = createPipeline();
    expectSame(render, examples.join(joint));
    for (const seed of [1, 2, 3]) expectSame(render, shuffled(examples, seed).join(joint));
  });

  test('GitHub-flavour cases, alone and joined', () => {
    for (const example of gfmExamples) expectSame(createPipeline(), example);
    expectSame(createPipeline(), [...gfmExamples, ...gfmExamples].join('\n\n'));
  });

  test.each([11, 12, 13, 14, 15, 16])('a long generated note (seed %i) is cut into many pieces', (seed) => {
    const note = generatedNote(seed, 400);
    expect(cutPoints(note).length).toBeGreaterThan(50);
    expectSame(createPipeline(), note);
  });

  test.each([51, 52, 53])('a long generated note without HTML of its own (seed %i)', (seed) => {
    expectSame(createPipeline(), generatedNote(seed, 400, false));
  });

  test('CR LF line ends', () => {
    expectSame(createPipeline(), generatedNote(21, 100).replace(/\n/g, '\r\n'));
  });
});

describe('piecewise rendering along a run of edits', { timeout: 60_000 }, () => {
  const inserts = ['x', '\n', '\n\n', '```', '<!--', '-->', '[ref]: /new\n', '- ', '</a>', '<pre>', '"', '|', '> '];

  test.each([
    [31, true],
    [32, true],
    [33, true],
    [34, false],
    [35, false],
  ])('random edits to a long note (seed %i, HTML of its own: %s)', (seed, ownHtml) => {
    const next = random(seed);
    const render = createPipeline();
    let text = generatedNote(seed, 100, ownHtml);
    expectSame(render, text);
    for (let step = 0; step < 80; step++) {
      const at = Math.floor(next() * (text.length + 1));
      if (next() < 0.3) text = text.slice(0, at) + text.slice(at + 1 + Math.floor(next() * 20));
      else text = text.slice(0, at) + inserts[Math.floor(next() * inserts.length)] + text.slice(at);
      expectSame(render, text);
    }
  });

  test('typing a character at a time at one place', () => {
    const render = createPipeline();
    const base = generatedNote(41, 120);
    const at = base.indexOf('\n\n', base.length / 2);
    const typed = '\n\nNew [ref] paragraph with `code` and ```\nfence';
    for (let i = 0; i <= typed.length; i++) expectSame(render, base.slice(0, at) + typed.slice(0, i) + base.slice(at));
  });
});
