// Where each line of the text area starts, in rows of the text area, so that its number stands beside its first
// row however often it wraps. A line that plainly fits the width is one row without asking the engine; only a
// line that may wrap is measured, once per text and width, on a hidden copy of the text area, so a key press
// costs a split of the text and the measure of at most the line it changed.

export interface Geometry {
  // The text area's box without its scroll bar: the width the text wraps in, plus the padding.
  clientWidth: number;
  paddingLeft: number;
  paddingRight: number;
  // The distance from one row to the next, and the width of one character of the font.
  advance: number;
  charWidth: number;
  // Font, size and anything else that changes how a line wraps: a change drops every measure.
  styleKey: string;
}

// Counts the rows of lines that may wrap; answers one count per line, in order.
export type RowCounter = (lines: string[]) => number[];

const printable = /^[\x20-\x7e]*$/;

export class LineLayout {
  private measured = new Map<string, number>();
  private key = '';

  constructor(private readonly countRows: RowCounter) {}

  // The row each line starts on (the first is row 0), and the total rows after the last line as the last entry.
  starts(text: string, geometry: Geometry): Int32Array {
    const key = `${geometry.clientWidth}|${geometry.paddingLeft}|${geometry.paddingRight}|${geometry.styleKey}`;
    if (key !== this.key) {
      this.key = key;
      this.measured = new Map();
    }
    const width = geometry.clientWidth - geometry.paddingLeft - geometry.paddingRight;
    const lines = text.split('\n');
    const rows = new Int32Array(lines.length);
    const ask: number[] = [];
    const kept = new Map<string, number>();
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      // Two cells per code unit bounds any character of a monospace face, wide ones included.
      if (line.length * geometry.charWidth * 2 < width - 1) rows[i] = 1;
      else if (line.length * geometry.charWidth < width - 1 && printable.test(line)) rows[i] = 1;
      else {
        const known = this.measured.get(line) ?? kept.get(line);
        if (known === undefined) ask.push(i);
        else {
          rows[i] = known;
          kept.set(line, known);
        }
      }
    }
    if (ask.length > 0) {
      const unique = [...new Set(ask.map((i) => lines[i]))];
      const counts = this.countRows(unique);
      unique.forEach((line, j) => kept.set(line, Math.max(1, counts[j])));
      for (const i of ask) rows[i] = kept.get(lines[i])!;
    }
    // Only the lines of this text stay measured, so the cache never outgrows the note.
    this.measured = kept;
    const starts = new Int32Array(lines.length + 1);
    for (let i = 0; i < lines.length; i++) starts[i + 1] = starts[i] + rows[i];
    return starts;
  }
}

// The lines whose first row lies between the two rows (inclusive), as indexes [first, last].
export function linesInView(starts: Int32Array, firstRow: number, lastRow: number): [number, number] {
  const lines = starts.length - 1;
  // The last line starting at or before firstRow.
  let low = 0;
  let high = lines - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid] <= firstRow) low = mid;
    else high = mid - 1;
  }
  let last = low;
  while (last + 1 < lines && starts[last + 1] <= lastRow) last++;
  return [low, last];
}
