// The benchmark's fixed workload: 1,000 notes of 4 KiB (10,000 for the start-up list), and one 100 KiB Markdown note.
import type { NoteInfo } from '../src/lib/notes';

const words = ['alpha', 'bravo', 'config', 'deploy', 'token', 'meeting', 'notes', 'server', 'query', 'review',
  'budget', 'design', 'kernel', 'layout', 'market', 'render', 'script', 'target', 'update', 'window'];

// A deterministic word stream, so every run works on the same text.
function text(seed: number, length: number): string {
  let out = '';
  let state = seed * 2654435761;
  while (out.length < length) {
    state = (state * 1103515245 + 12345) >>> 0;
    out += words[state % words.length] + ((state >> 8) % 9 === 0 ? '\n' : ' ');
  }
  return out.slice(0, length);
}

// Newest first, as the core lists them; drafts and saved notes take turns.
export function makeNotes(count: number): NoteInfo[] {
  return Array.from({ length: count }, (_, i) => {
  const draft = i % 2 === 0;
  const body = text(i + 1, 4096);
  return {
    filename: `${draft ? 'temp_' : 'vault_'}Note_${i}.md`,
    title: `Note ${i} ${words[i % words.length]}`,
    content: draft ? `<!-- ephemeral -->\n${body}` : body,
    is_ephemeral: draft,
    last_modified: 1_700_000_000 - i,
  };
  });
}

export const notes = makeNotes(1000);

function markdownOf(bytes: number): string {
  const blocks: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = [
      `## Section ${i}\n\n${text(i, 400)}\n`,
      `- item **${i}** with \`code\`\n- [link](https://example.com/${i})\n- ~~old~~ new\n`,
      '```js\nconst x = ' + i + ';\nconsole.log(x * 2);\n```\n',
      `| key | value |\n|---|---|\n| ${i} | ${text(i + 7, 40)} |\n`,
      `> ${text(i + 3, 200)}\nline two of the quote\n`,
    ][i % 5];
    blocks.push(block);
    size += block.length + 1;
  }
  return blocks.join('\n').slice(0, bytes);
}

export const note100k = markdownOf(100 * 1024);

// Successive search texts, as typed.
export const queries = ['t', 'to', 'tok', 'toke', 'token', 'token d', 'token de', 'token dep'];

// The note list as the sidebar shows it, with nothing selected.
export const noteListProps = {
  selectedNoteFilename: null,
  onSelectNote: () => {},
  onDeleteNote: () => {},
};
