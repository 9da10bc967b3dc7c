// Page benchmark under jsdom (`npm run bench`); `npm run bench:webkit` measures the same work in WebKitGTK.
// The aim is one 16 ms frame for each.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { bench, describe } from 'vitest';
import { NoteList } from '../src/components/Sidebar';
import { renderMarkdown } from '../src/lib/markdown';
import { filterNotes } from '../src/lib/notes';
import { note100k, noteListProps, notes, queries } from './workload';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let q = 0;

describe('search keystroke over 1,000 notes of 4 KiB', () => {
  bench('filter the list', () => {
    filterNotes(notes, queries[q++ % queries.length], q % 2 ? 'scratch' : 'vault');
  });

  let root: Root | null = null;
  const mounted = (): Root => {
    if (!root) {
      const container = document.createElement('div');
      document.body.append(container);
      root = createRoot(container);
    }
    return root;
  };

  // The keystroke that takes effect: a new query filters the list and the sidebar renders the rows.
  bench('filter and render the sidebar rows', () => {
    const query = queries[q++ % queries.length];
    act(() =>
      mounted().render(
        <aside className="sidebar">
          <NoteList {...noteListProps} notes={filterNotes(notes, query, 'scratch')} />
        </aside>,
      ),
    );
  });
});

describe('preview of a 100 KiB note', () => {
  bench('renderMarkdown (marked + DOMPurify)', () => {
    renderMarkdown(note100k);
  });
});
