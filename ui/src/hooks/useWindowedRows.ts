import { type CSSProperties, useCallback, useLayoutEffect, useRef, useState } from 'react';

// Up to this many rows are all in the document; a longer list keeps only the rows in sight (and a margin
// around them), so that a frame never lays out hundreds of rows.
export const fullListRows = 100;
const marginRows = 20;

export interface RowWindowing {
  /** The selector of the rows under the scrolling element (its spacers left out). */
  rowSelector: string;
  /** Space between two rows beside their own height (a flex gap). */
  gap: number;
  /** A row's height plus the gap, until a row is in the document to measure. */
  guessedStride: number;
}

// Windowing of a long list in a scrolling element (the handle to give it, and the rows to render): the rows from `first` to `last` are rendered, and a spacer
// on each side stands for the rows left out, so the scroll bar spans the whole list. `rows` is the list itself:
// a new one (another tab, a search) may have moved the scroll position without a scroll event.
export function useWindowedRows<E extends HTMLElement>(rows: readonly unknown[], { rowSelector, gap, guessedStride }: RowWindowing) {
  const ref = useRef<E>(null);
  const [view, setView] = useState({ top: 0, height: 1200, stride: guessedStride });
  const windowed = rows.length > fullListRows;

  const measure = useCallback(() => {
    const list = ref.current;
    if (!list) return;
    // The shortest row in sight: with it the rendered rows always cover the view, even where some rows wrap.
    let stride = Infinity;
    for (const row of list.querySelectorAll<HTMLElement>(rowSelector)) {
      if (row.offsetHeight > 0) stride = Math.min(stride, row.offsetHeight + gap);
    }
    if (stride === Infinity) stride = guessedStride;
    setView((old) =>
      old.top === list.scrollTop && old.height === list.clientHeight && old.stride === stride
        ? old
        : { top: list.scrollTop, height: list.clientHeight || old.height, stride },
    );
  }, [rowSelector, gap, guessedStride]);
  useLayoutEffect(() => {
    if (windowed) measure();
  }, [windowed, rows, measure]);

  let first = 0;
  let last = rows.length;
  if (windowed) {
    first = Math.max(0, Math.floor(view.top / view.stride) - marginRows);
    last = Math.min(rows.length, Math.ceil((view.top + view.height) / view.stride) + marginRows);
  }
  // Each spacer and its gap stand for the rows left out on its side.
  const spacerStyle = (left: number): CSSProperties | null =>
    left > 0 ? { flex: 'none', height: left * view.stride - gap } : null;
  // The element's handle apart from the rows to render, which are plain values.
  const rowWindow = {
    onScroll: windowed ? measure : undefined,
    first,
    last,
    spacerBefore: spacerStyle(first),
    spacerAfter: spacerStyle(rows.length - last),
  };
  return [ref, rowWindow] as const;
}
