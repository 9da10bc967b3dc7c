import { refusals } from './protocol';

// The text of a refused command or a thrown value, for the messages the page shows.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// The refusals the page acts on, told apart here and nowhere else; the core's texts stay as they are on the
// wire. A thrown error object is the page's own, never one of these.
export type ErrorKind = keyof typeof refusals | 'other';

export function errorKind(error: unknown): ErrorKind {
  if (typeof error !== 'string') return 'other';
  for (const [kind, refusal] of Object.entries(refusals) as [ErrorKind, { starts?: string; is?: string }][]) {
    if (refusal.starts !== undefined ? error.startsWith(refusal.starts) : error === refusal.is) return kind;
  }
  return 'other';
}
