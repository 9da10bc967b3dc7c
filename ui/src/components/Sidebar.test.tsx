import { fireEvent, render } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import type { NoteInfo } from '../lib/notes';
import { fullListRows } from '../hooks/useWindowedRows';
import { NoteList, type NoteListProps } from './Sidebar';

const notes = (count: number): NoteInfo[] =>
  Array.from({ length: count }, (_, i) => ({
    filename: `temp_Note ${i}.md`,
    title: `Note ${i}`,
    content: `<!-- ephemeral -->\nText of note ${i}`,
    is_ephemeral: true,
    last_modified: count - i,
  }));

function noteList(shown: NoteInfo[], selectedNoteFilename: string | null = null) {
  const props: NoteListProps = { notes: shown, selectedNoteFilename, onSelectNote: vi.fn(), onDeleteNote: vi.fn() };
  return { props, ...render(<NoteList {...props} />) };
}

const titles = () => [...document.querySelectorAll('.note-item-title')].map((e) => e.textContent);
const list = () => document.querySelector('.note-list') as HTMLElement;

describe('the note list', () => {
  test('an empty list says so once a listing is in, and shows nothing while the first one is on its way', () => {
    const { props, rerender } = noteList([]);
    expect(list().textContent).toBe('No notes found. Click New Draft to start writing.');
    rerender(<NoteList {...props} listed={false} />);
    expect(list().textContent).toBe('');
  });

  test('a short list has every row in the document', () => {
    noteList(notes(fullListRows));
    expect(titles()).toHaveLength(fullListRows);
  });

  test('a long list has only the rows in sight, follows the scroll and keeps the full scroll height', () => {
    const { props, rerender } = noteList(notes(10000), 'temp_Note 5000.md');
    expect(titles().length).toBeLessThan(fullListRows);
    expect(titles()[0]).toBe('Note 0');
    const spacers = () => [...list().children].filter((e) => e.getAttribute('aria-hidden') === 'true');
    // The one spacer below stands for the rows left out, so the scroll bar spans the whole list.
    const stride = parseFloat((spacers()[0] as HTMLElement).style.height) / (10000 - titles().length);
    expect(stride).toBeGreaterThan(40);

    list().scrollTop = 5000 * 56;
    fireEvent.scroll(list());
    expect(titles()).toContain('Note 5000');
    expect(titles()).not.toContain('Note 0');
    expect(document.querySelector('.note-item.selected .note-item-title')!.textContent).toBe('Note 5000');
    expect(spacers()).toHaveLength(2);

    // Another, short list (another tab) starts again from its top.
    list().scrollTop = 0;
    rerender(<NoteList {...props} notes={notes(3)} />);
    expect(titles()).toEqual(['Note 0', 'Note 1', 'Note 2']);
    expect(spacers()).toHaveLength(0);
  });
});
