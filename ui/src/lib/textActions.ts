import { utcDate } from './notes';

// The palette's text transformations, kept apart from the views so their rules can be checked on their own.

// Members that would reach an object's prototype machinery when the value is used later.
const droppedNames = new Set(['__proto__', 'constructor']);

/**
 * The editor text as pretty-printed JSON, or null when it is not JSON. JSON.parse already keeps the last of
 * repeated names at the first one's place and puts index-like names first; the reviver drops the two names at
 * every depth.
 */
export function formatJson(text: string): string | null {
  let value: unknown;
  try {
    value = JSON.parse(text, (key, member) => {
      if (droppedNames.has(key)) return undefined;
      // A number beyond double range would be written back as null, silently losing it.
      if (typeof member === 'number' && !Number.isFinite(member)) throw new RangeError('number out of range');
      return member;
    });
  } catch {
    return null;
  }
  return JSON.stringify(value, null, 2);
}

// Two or more hyphens and nothing else but trailing blanks: a thematic break or a heading underline.
const hyphenRule = /^-{2,}[ \t\r]*$/;

export function prettifyMarkdown(text: string): string {
  return text
    .split('\n')
    .map((line) => (line.startsWith('-') && !line.startsWith('- ') && !hyphenRule.test(line) ? `- ${line.slice(1)}` : line))
    .join('\n');
}

export function dailyNoteTitle(now: Date): string {
  return `Daily_Note_${utcDate(now)}`;
}

export function dailyNoteTemplate(now: Date): string {
  return `## Log: ${utcDate(now)}\n\n*   Active drafting logs...`;
}

export function dailyEntry(now: Date, text: string): string {
  return `\n\n*   [Logged at ${now.toLocaleTimeString()}]: ${text}`;
}
