import { act, renderHook } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import type { NoteInfo, Tab } from '../lib/notes';
import { createValue } from '../state/store';
import { FakeShell, type FakeShellOptions, fileNames } from '../test/fakeShell';
import { useNotes } from './useNotes';

const marker = '<!-- ephemeral -->';

function setup(options: FakeShellOptions = {}) {
  const shell = new FakeShell(options);
  const tab = createValue<Tab>('scratch');
  const quittingRef = { current: false };
  const hook = renderHook(() => useNotes(tab, quittingRef));
  const run = async (fn: (s: typeof hook.result.current) => unknown) => {
    await act(async () => {
      await fn(hook.result.current);
    });
  };
  return {
    shell,
    tab,
    quittingRef,
    run,
    get state() {
      return hook.result.current;
    },
  };
}

function keyEvent(key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) {
  return {
    key,
    ctrlKey: mods.ctrl ?? false,
    metaKey: mods.meta ?? false,
    shiftKey: mods.shift ?? false,
    altKey: mods.alt ?? false,
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
  };
}

// Opens the listed note of that file name, as a click on its row does.
async function open(t: ReturnType<typeof setup>, filename: string) {
  await t.run((s) => s.loadNotes());
  const note = t.state.notes.find((n) => n.filename === filename)!;
  await t.run((s) => s.selectNote(note));
}

// Types into the title or the text as the editor does: the setter, then the auto-save schedule.
function typeTitle(t: ReturnType<typeof setup>, title: string) {
  act(() => {
    t.state.setEditorTitle(title);
    t.state.scheduleSaveNote(t.state.editorContent, title);
  });
}
function typeText(t: ReturnType<typeof setup>, text: string) {
  act(() => {
    t.state.setEditorContent(text);
    t.state.scheduleSaveNote(text, t.state.editorTitle);
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('auto-save', () => {
  test('writes once, 400 ms after the last edit, with the newest values', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, 'Plan');
    await advance(300);
    typeText(t, 'first');
    await advance(399);
    expect(t.shell.callsOf('write_note')).toHaveLength(0);
    // A close now would find the edit unwritten and ask.
    expect(t.state.hasUnsavedEdit()).toBe(true);
    await advance(1);
    expect(t.shell.callsOf('write_note')).toEqual([
      { title: 'Plan', content: 'first', isEphemeral: true, previousFilename: null },
    ]);
    expect(t.shell.files.get('temp_Plan.md')?.content).toBe(`${marker}\nfirst`);
    expect(t.state.selectedNote?.filename).toBe('temp_Plan.md');
    expect(t.state.hasUnsavedEdit()).toBe(false);
    expect(t.state.saveFeedback?.text).toBe('Draft saved');
    await advance(1499);
    expect(t.state.saveFeedback?.text).toBe('Draft saved');
    await advance(1);
    expect(t.state.saveFeedback).toBeNull();
  });

  test('typing that never pauses for 400 ms is written at least every 2 s, each time with the newest text', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, 'Steady');
    await advance(400);
    const writes = () => t.shell.callsOf('write_note').map((call) => String(call.content));
    expect(writes()).toEqual(['']);
    // A key every 150 ms for 6 s.
    let text = '';
    const written: string[] = [];
    for (let key = 1; key <= 40; key++) {
      text += 'k';
      typeText(t, text);
      const before = writes().length;
      await advance(150);
      if (writes().length > before) written.push(writes().at(-1)!);
    }
    // The first key of each run of changes starts the 2 s: 14 keys (1.95 s) later the note is written.
    expect(written.map((w) => w.length)).toEqual([14, 28]);
    expect(t.state.hasUnsavedEdit()).toBe(true);
    // The third run began with key 29 at 4.2 s: when the keys stop at 5.85 s, its 2 s end first, at 6.2 s.
    await advance(199);
    expect(writes()).toHaveLength(3);
    await advance(1);
    expect(writes().at(-1)).toBe(text);
    expect(t.state.hasUnsavedEdit()).toBe(false);
  });

  test('a new feedback restarts the 1,500 ms timer', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, 'Plan');
    await advance(400);
    await advance(1000);
    await t.run((s) => s.saveNoteNow({ promoteToSaved: true }));
    expect(t.state.saveFeedback?.text).toBe('Saved');
    await advance(1000);
    expect(t.state.saveFeedback?.text).toBe('Saved');
    await advance(500);
    expect(t.state.saveFeedback).toBeNull();
  });

  // A text with no file of its own is never left only in the editor: a crash or a lost display would take it.
  test('an untitled text with no note open is auto-saved as "Untitled note", the field left blank', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, '   ');
    typeText(t, 'text without a title');
    await advance(400);
    expect(t.shell.callsOf('write_note')[0]).toMatchObject({ title: 'Untitled note', content: 'text without a title' });
    expect(fileNames(t.shell)).toEqual(['temp_Untitled_note.md']);
    expect(t.state.editorTitle).toBe('   ');
    expect(t.state.hasUnsavedEdit()).toBe(false);
    expect(t.state.saveFeedback).toEqual({ text: 'Draft saved', failed: false });

    // Later edits go to the same file; an explicit save then names it in the field, as it always did.
    typeText(t, 'text without a title, and more');
    await advance(400);
    expect(fileNames(t.shell)).toEqual(['temp_Untitled_note.md']);
    await t.run((s) => s.saveNoteNow());
    expect(t.state.editorTitle).toBe('Untitled note');
    expect(t.shell.files.get('temp_Untitled_note.md')?.content).toBe(`${marker}\ntext without a title, and more`);
    expect(fileNames(t.shell)).toEqual(['temp_Untitled_note.md']);

    // A title typed afterwards renames it.
    typeTitle(t, 'Plan');
    await advance(400);
    expect(fileNames(t.shell)).toEqual(['temp_Plan.md']);
  });

  test('a second untitled text counts up to a free name and keeps it', async () => {
    vi.useFakeTimers();
    const t = setup({ files: { 'temp_Untitled_note.md': `${marker}\nthe first` } });
    typeText(t, 'the second');
    await advance(400);
    expect(t.state.selectedNote?.title).toBe('Untitled note 2');
    typeText(t, 'the second, longer');
    await advance(400);
    expect(Object.fromEntries([...t.shell.files].map(([name, file]) => [name, file.content]))).toEqual({
      'temp_Untitled_note.md': `${marker}\nthe first`,
      'temp_Untitled_note_2.md': `${marker}\nthe second, longer`,
    });
  });

  test('a title with blanks around it is written trimmed while the field keeps them', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, '  Plan  ');
    await advance(400);
    expect(t.shell.callsOf('write_note')[0].title).toBe('Plan');
    expect(t.state.editorTitle).toBe('  Plan  ');
  });

  test('the pending save is cancelled without saving when the page goes away', async () => {
    vi.useFakeTimers();
    const shell = new FakeShell();
    const hook = renderHook(() => useNotes(createValue<Tab>('scratch'), { current: false }));
    act(() => {
      hook.result.current.setEditorTitle('Gone');
      hook.result.current.scheduleSaveNote('', 'Gone');
    });
    hook.unmount();
    await advance(1000);
    expect(shell.callsOf('write_note')).toHaveLength(0);
  });
});

describe('saving, promoting and renaming', () => {
  test('Ctrl+S on a draft promotes it: the saved file replaces the draft in the folder and the list', async () => {
    const t = setup({ files: { 'temp_Idea.md': `${marker}\nbody`, 'vault_Other.md': 'x' } });
    await open(t, 'temp_Idea.md');
    const event = keyEvent('s', { ctrl: true });
    await t.run((s) => s.handleEditorShortcut(event));
    await t.run(() => Promise.resolve());
    expect(event.preventDefault).toHaveBeenCalled();
    expect(event.stopPropagation).toHaveBeenCalled();
    expect(t.shell.callsOf('write_note')).toEqual([
      { title: 'Idea', content: 'body', isEphemeral: false, previousFilename: 'temp_Idea.md' },
    ]);
    expect(fileNames(t.shell)).toEqual(['vault_Idea.md', 'vault_Other.md']);
    expect(t.state.notes.map((n) => [n.filename, n.is_ephemeral])).toEqual([
      ['vault_Idea.md', false],
      ['vault_Other.md', false],
    ]);
    expect(t.state.isEphemeral).toBe(false);
    expect(t.state.saveFeedback?.text).toBe('Saved');
    expect(t.tab.get()).toBe('scratch');
  });

  test('a plain save keeps the kind', async () => {
    const t = setup({ files: { 'temp_Idea.md': `${marker}\nbody` } });
    await open(t, 'temp_Idea.md');
    await t.run((s) => s.saveNoteNow());
    expect(fileNames(t.shell)).toEqual(['temp_Idea.md']);
    expect(t.state.saveFeedback?.text).toBe('Draft saved');
  });

  test('a new title renames the file and replaces the list entry', async () => {
    const t = setup({ files: { 'vault_A.md': 'text', 'vault_C.md': 'c' } });
    await open(t, 'vault_A.md');
    act(() => t.state.setEditorTitle('B'));
    await t.run((s) => s.saveNoteNow());
    expect(fileNames(t.shell)).toEqual(['vault_B.md', 'vault_C.md']);
    expect(t.state.notes.map((n) => n.filename)).toEqual(['vault_B.md', 'vault_C.md']);
    expect(t.state.selectedNote?.filename).toBe('vault_B.md');
    expect(t.state.saveFeedback?.text).toBe('Saved');
  });

  test.each([
    ['a saved note becomes a draft', 'vault_K.md', false, 'temp_K.md', 'Draft saved'],
    ['a draft becomes a saved note', 'temp_K.md', true, 'vault_K.md', 'Saved'],
  ])('the kind switch: %s', async (_, from, makeSaved, to, feedback) => {
    const t = setup({ files: { [from]: from.startsWith('temp_') ? `${marker}\nk` : 'k' } });
    await open(t, from);
    await t.run((s) => s.saveActiveNote(s.editorContent, s.editorTitle, makeSaved));
    expect(fileNames(t.shell)).toEqual([to]);
    expect(t.state.isEphemeral).toBe(!makeSaved);
    expect(t.state.saveFeedback?.text).toBe(feedback);
  });

  test('the kind switch with a blank title only changes the kind', async () => {
    const t = setup();
    await t.run((s) => s.saveActiveNote(s.editorContent, s.editorTitle, true));
    expect(t.state.isEphemeral).toBe(false);
    expect(t.shell.callsOf('write_note')).toHaveLength(0);
  });

  test('a name taken by another note fails the save and overwrites nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'mine', 'vault_B.md': 'theirs' } });
    await open(t, 'vault_A.md');
    act(() => t.state.setEditorTitle('B'));
    await t.run((s) => s.saveNoteNow());
    expect(t.shell.files.get('vault_B.md')?.content).toBe('theirs');
    expect(t.shell.files.get('vault_A.md')?.content).toBe('mine');
    expect(t.state.saveFeedback).toEqual({ text: 'Save failed: the title "B" is already in use', failed: true });
    expect(t.state.selectedNote?.filename).toBe('vault_A.md');
    expect(t.state.editorTitle).toBe('B');
    expect(error).toHaveBeenCalledWith('Save failed:', 'Note already exists: vault_B.md');
  });

  test('nothing is saved while the Secrets tab is shown, even when an auto-save comes due', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeTitle(t, 'Plan');
    t.tab.set('secrets');
    await advance(400);
    await t.run((s) => s.saveNoteNow({ promoteToSaved: true }));
    expect(t.shell.callsOf('write_note')).toHaveLength(0);
  });

  test('a save answered after another note was opened does not take the editor back', async () => {
    const t = setup({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    await open(t, 'vault_A.md');
    let answer!: () => void;
    t.shell.on('write_note', (args) => {
      const written = { filename: 'vault_A.md', title: args.title, content: args.content, is_ephemeral: false, last_modified: 1 };
      return new Promise((resolve) => (answer = () => resolve(written)));
    });
    let saving!: Promise<unknown>;
    act(() => {
      saving = t.state.saveNoteNow();
    });
    const b = t.state.notes.find((n) => n.filename === 'vault_B.md')!;
    await t.run((s) => s.selectNote(b));
    await act(async () => {
      answer();
      await saving;
    });
    expect(t.state.selectedNote?.filename).toBe('vault_B.md');
    expect(t.state.editorContent).toBe('b');
  });
});

describe('opening notes', () => {
  test.each([
    ['a draft: marker line and LF removed', 'temp_N.md', `${marker}\nbody`, 'body'],
    ['a saved note too', 'vault_N.md', `${marker}\nbody`, 'body'],
    ['marker line ending in CR LF stays', 'temp_N.md', `${marker}\r\nbody`, `${marker}\r\nbody`],
    ['marker elsewhere stays', 'temp_N.md', `top\n${marker}\nbody`, `top\n${marker}\nbody`],
  ])('%s', async (_, filename, content, shown) => {
    const t = setup({ files: { [filename]: content } });
    await open(t, filename);
    expect(t.state.editorContent).toBe(shown);
    expect(t.state.editorTitle).toBe('N');
  });

  test('loading opens the newest note of either kind only when none is open', async () => {
    const t = setup({ files: { 'temp_Old.md': `${marker}\n`, 'vault_New.md': 'new' } });
    await t.run((s) => s.loadNotes());
    expect(t.state.selectedNote?.filename).toBe('vault_New.md');
    expect(t.state.isEphemeral).toBe(false);
    await t.run((s) => s.selectNote(s.notes[1]));
    await t.run((s) => s.loadNotes());
    expect(t.state.selectedNote?.filename).toBe('temp_Old.md');
  });

  test('a failed listing is logged and changes nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup();
    t.shell.refuse('list_notes', 'Failed to read notes directory: Permission denied (os error 13)');
    await t.run((s) => s.loadNotes());
    expect(error).toHaveBeenCalledWith('Failed to load notes:', 'Failed to read notes directory: Permission denied (os error 13)');
    expect(t.state.notes).toEqual([]);
  });

  test('selecting another note first writes the pending edit of the open one', async () => {
    vi.useFakeTimers();
    const t = setup({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    await open(t, 'vault_A.md');
    typeText(t, 'a, edited');
    const b = t.state.notes.find((n) => n.filename === 'vault_B.md')!;
    await t.run((s) => s.selectNote(b));
    expect(t.shell.files.get('vault_A.md')?.content).toBe('a, edited');
    expect(t.state.editorContent).toBe('b');
    await advance(1000);
    expect(t.shell.callsOf('write_note')).toHaveLength(1);
  });

  test("selecting the open note's own row while an auto-save is pending keeps the newer text", async () => {
    vi.useFakeTimers();
    const t = setup({ files: { 'vault_A.md': 'old' } });
    await open(t, 'vault_A.md');
    const staleRow: NoteInfo = t.state.notes[0];
    typeText(t, 'newer');
    await t.run((s) => s.selectNote(staleRow));
    expect(t.state.editorContent).toBe('newer');
    expect(t.shell.files.get('vault_A.md')?.content).toBe('newer');
    await t.run((s) => s.saveNoteNow());
    expect(t.shell.files.get('vault_A.md')?.content).toBe('newer');
  });
});

describe('creating notes', () => {
  test('New Draft saves the open note, then creates and opens a timed draft on the Scratchpad tab', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(2025, 2, 9, 10, 15, 32));
    const t = setup({ files: { 'vault_A.md': 'a' } });
    await open(t, 'vault_A.md');
    typeText(t, 'a2');
    t.tab.set('vault');
    await t.run((s) => s.createNewDraft());
    const title = `Note_${new Date().toLocaleTimeString().replace(/\s/g, '_')}`;
    expect(t.shell.callsOf('write_note')).toEqual([
      { title: 'A', content: 'a2', isEphemeral: false, previousFilename: 'vault_A.md' },
      { title, content: '', isEphemeral: true, previousFilename: null },
    ]);
    expect(t.tab.get()).toBe('scratch');
    expect(t.state.notes[0].filename).toBe(`temp_${title.replace(/[^\p{L}\p{N}_-]/gu, '_')}.md`);
    expect(t.state.selectedNote).toEqual(t.state.notes[0]);
    expect([t.state.editorTitle, t.state.editorContent, t.state.isEphemeral]).toEqual([title, '', true]);
    await advance(1000);
    expect(t.shell.callsOf('write_note')).toHaveLength(2);
  });

  test('New Saved Note is named after the UTC date and goes to the Saved tab', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(Date.UTC(2025, 2, 9, 23, 30)));
    const t = setup({ files: { 'vault_A.md': 'a' } });
    await open(t, 'vault_A.md');
    await t.run((s) => s.createNewSavedNote());
    expect(t.shell.callsOf('write_note')[1]).toEqual({
      title: 'Note_2025-03-09',
      content: '',
      isEphemeral: false,
      previousFilename: null,
    });
    expect(t.tab.get()).toBe('vault');
    expect(t.state.selectedNote?.filename).toBe('vault_Note_2025-03-09.md');
    expect(t.state.isEphemeral).toBe(false);
  });

  test('with nothing open, New Draft first writes an empty "Untitled note" draft', async () => {
    const t = setup();
    await t.run((s) => s.createNewDraft());
    expect(t.shell.callsOf('write_note')[0]).toMatchObject({ title: 'Untitled note', content: '', isEphemeral: true });
    expect(t.shell.files.size).toBe(2);
  });

  test.each([
    ['draft', 'createNewDraft', 'Failed to create draft:'],
    ['saved note', 'createNewSavedNote', 'Failed to create saved note:'],
  ] as const)('a failed new %s leaves no note open, so the previous one is never renamed', async (_, op, prefix) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'keep me' } });
    await open(t, 'vault_A.md');
    t.shell.on('write_note', (args) => {
      if (args.previousFilename === null) throw 'Failed to create note: No space left on device (os error 28)';
      return { filename: 'vault_A.md', title: args.title, content: args.content, is_ephemeral: false, last_modified: 1 };
    });
    await t.run((s) => s[op]());
    expect(error).toHaveBeenCalledWith(prefix, 'Failed to create note: No space left on device (os error 28)');
    expect(t.state.selectedNote).toBeNull();
    expect(t.state.editorContent).toBe('');
    t.shell.overrides.clear();
    await t.run((s) => s.saveNoteNow());
    expect(t.shell.callsOf('write_note').at(-1)?.previousFilename).toBeNull();
    expect(t.shell.files.get('vault_A.md')?.content).toBe('keep me');
  });

  test('generated titles that another note carries count up to a free one; typed titles never change', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.setSystemTime(new Date(Date.UTC(2025, 2, 9, 12)));
    const t = setup({
      files: { 'temp_Untitled_note.md': `${marker}\nolder`, 'vault_Note_2025-03-09.md': 'this morning' },
    });
    act(() => t.state.setEditorContent('typed without a title'));
    await t.run((s) => s.saveNoteNow());
    expect(t.state.editorTitle).toBe('Untitled note 2');
    expect(t.shell.files.get('temp_Untitled_note_2.md')?.content).toBe(`${marker}\ntyped without a title`);
    expect(t.shell.files.get('temp_Untitled_note.md')?.content).toBe(`${marker}\nolder`);
    expect(t.state.saveFeedback?.text).toBe('Draft saved');

    await t.run((s) => s.createNewSavedNote());
    expect(t.state.selectedNote?.filename).toBe('vault_Note_2025-03-09_2.md');
    expect(t.state.editorTitle).toBe('Note_2025-03-09 2');
    expect(t.shell.files.get('vault_Note_2025-03-09.md')?.content).toBe('this morning');
  });
});

describe('an edit that could not be written', () => {
  // The open note A with an edit the core cannot take: a title that is another note's, or no title at all.
  const cases = [
    ['a title already in use', 'B', 'Save failed: the title "B" is already in use'],
    ['a cleared title', '', 'Not saved: the title is empty'],
  ] as const;

  async function refusedEdit(title: string) {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'mine', 'vault_B.md': 'theirs', 'vault_C.md': 'other' } });
    await open(t, 'vault_A.md');
    typeTitle(t, title);
    typeText(t, 'mine, edited');
    await advance(400);
    return t;
  }
  const row = (t: ReturnType<typeof setup>, filename: string) => t.state.notes.find((n) => n.filename === filename)!;
  const untouched = { 'vault_A.md': 'mine', 'vault_B.md': 'theirs', 'vault_C.md': 'other' };
  const onDisk = (t: ReturnType<typeof setup>) =>
    Object.fromEntries([...t.shell.files].map(([name, file]) => [name, file.content]));

  test.each(cases)('%s: the failure stays on screen as an error until a save succeeds', async (_, title, text) => {
    const t = await refusedEdit(title);
    expect(t.state.saveFeedback).toEqual({ text, failed: true });
    await advance(10000);
    expect(t.state.saveFeedback).toEqual({ text, failed: true });
    expect(t.state.hasUnsavedEdit()).toBe(true);
    typeTitle(t, 'A, renamed');
    await advance(400);
    expect(t.state.saveFeedback).toEqual({ text: 'Saved', failed: false });
    expect(t.state.hasUnsavedEdit()).toBe(false);
    expect(t.shell.files.get('vault_A__renamed.md')?.content).toBe('mine, edited');
  });

  test.each(cases)('%s: opening another note asks first and keeps the edit while asked', async (_, title) => {
    const t = await refusedEdit(title);
    await t.run((s) => s.selectNote(row(t, 'vault_C.md')));
    expect(t.state.leavePrompt).not.toBeNull();
    expect(t.state.selectedNote?.filename).toBe('vault_A.md');
    expect([t.state.editorTitle, t.state.editorContent]).toEqual([title, 'mine, edited']);
    expect(onDisk(t)).toEqual(untouched);

    // Cancel: nothing changes. Discard: the edit goes on purpose and C opens.
    await t.run((s) => s.answerLeavePrompt('cancel'));
    expect(t.state.leavePrompt).toBeNull();
    expect(t.state.editorContent).toBe('mine, edited');
    await t.run((s) => s.selectNote(row(t, 'vault_C.md')));
    await t.run((s) => s.answerLeavePrompt('discard'));
    expect([t.state.selectedNote?.filename, t.state.editorContent, t.state.saveFeedback]).toEqual(['vault_C.md', 'other', null]);
    expect(onDisk(t)).toEqual(untouched);
    await advance(1000);
    expect(onDisk(t)).toEqual(untouched);
  });

  test.each([
    ['a title already in use stays refused, so the note stays open', 'B', 'vault_A.md', untouched],
    [
      'a cleared title is written as "Untitled note", then the other note opens',
      '',
      'vault_C.md',
      { 'vault_B.md': 'theirs', 'vault_C.md': 'other', 'vault_Untitled_note.md': 'mine, edited' },
    ],
  ])('Save in the prompt: %s', async (_, title, openAfter, files) => {
    const t = await refusedEdit(title);
    await t.run((s) => s.selectNote(row(t, 'vault_C.md')));
    await t.run((s) => s.answerLeavePrompt('save'));
    expect(t.state.leavePrompt).toBeNull();
    expect(t.state.selectedNote?.filename).toBe(openAfter);
    expect(onDisk(t)).toEqual(files);
  });

  test('New Draft asks too, and Discard makes the draft without writing the refused edit', async () => {
    const t = await refusedEdit('B');
    await t.run((s) => s.createNewDraft());
    expect(t.state.leavePrompt).not.toBeNull();
    expect(t.state.editorContent).toBe('mine, edited');
    expect(onDisk(t)).toEqual(untouched);
    await t.run((s) => s.answerLeavePrompt('discard'));
    expect(t.state.selectedNote?.is_ephemeral).toBe(true);
    expect(t.state.editorContent).toBe('');
    expect(fileNames(t.shell)).toHaveLength(4);
    expect(t.shell.files.get('vault_A.md')?.content).toBe('mine');
  });

  test('an edit made by the palette or the capsule that fails counts as unsaved too', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'mine', 'vault_B.md': 'theirs' } });
    await open(t, 'vault_A.md');
    t.shell.refuse('write_note', 'Failed to write note content: No space left on device (os error 28)');
    await t.run((s) => s.saveActiveNote('pasted'));
    expect(t.state.saveFeedback?.text).toBe('Save failed: Failed to write note content: No space left on device (os error 28)');
    await t.run((s) => s.selectNote(row(t, 'vault_B.md')));
    expect(t.state.leavePrompt).not.toBeNull();
    expect(t.state.editorContent).toBe('pasted');
  });

  test('a clean note opens another without asking, and loading never replaces an unwritten text', async () => {
    const t = setup({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    await open(t, 'vault_A.md');
    await t.run((s) => s.selectNote(row(t, 'vault_B.md')));
    expect(t.state.leavePrompt).toBeNull();
    expect(t.state.selectedNote?.filename).toBe('vault_B.md');
    await t.run((s) => s.deleteCurrentNote());
    act(() => t.state.setEditorContent('typed with nothing open'));
    await t.run((s) => s.loadNotes());
    expect([t.state.selectedNote, t.state.editorContent]).toEqual([null, 'typed with nothing open']);
  });
});

describe('deleting notes', () => {
  test('deleting the open note within 400 ms of typing: it stays deleted and the editor is cleared', async () => {
    vi.useFakeTimers();
    const t = setup({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    await open(t, 'vault_A.md');
    typeText(t, 'a, edited');
    await t.run((s) => s.deleteCurrentNote());
    await advance(1000);
    expect(fileNames(t.shell)).toEqual(['vault_B.md']);
    expect(t.shell.callsOf('write_note')).toHaveLength(0);
    expect(t.state.notes.map((n) => n.filename)).toEqual(['vault_B.md']);
    expect([t.state.selectedNote, t.state.editorTitle, t.state.editorContent]).toEqual([null, '', '']);
    expect(t.state.isEphemeral).toBe(false);
  });

  test("a row's delete removes that note only and keeps the open note's pending edit", async () => {
    vi.useFakeTimers();
    const t = setup({ files: { 'vault_A.md': 'a', 'vault_B.md': 'b' } });
    await open(t, 'vault_A.md');
    typeText(t, 'a, edited');
    const click = { stopPropagation: vi.fn() };
    await t.run((s) => s.deleteNote('vault_B.md', click));
    expect(click.stopPropagation).toHaveBeenCalled();
    expect(t.state.selectedNote?.filename).toBe('vault_A.md');
    await advance(400);
    expect(fileNames(t.shell)).toEqual(['vault_A.md']);
    expect(t.shell.files.get('vault_A.md')?.content).toBe('a, edited');
  });

  test('a failed delete logs the error alone and changes nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'a' } });
    await open(t, 'vault_A.md');
    t.shell.refuse('delete_note', 'Failed to delete note: Permission denied (os error 13)');
    await t.run((s) => s.deleteCurrentNote());
    expect(error).toHaveBeenCalledWith('Failed to delete note: Permission denied (os error 13)');
    expect(t.state.notes).toHaveLength(1);
    expect(t.state.selectedNote?.filename).toBe('vault_A.md');
  });
});

describe('editor keys', () => {
  test.each([
    ['Ctrl+N creates one draft', keyEvent('n', { ctrl: true }), 'create'],
    ['Meta+Shift-less N too', keyEvent('N', { meta: true }), 'create'],
    ['Ctrl+S saves', keyEvent('S', { ctrl: true, alt: true }), 'save'],
    ['Ctrl+Shift+S is left to the page', keyEvent('S', { ctrl: true, shift: true }), 'none'],
    ['a plain letter passes', keyEvent('s'), 'none'],
  ])('%s', async (_, event, expected) => {
    const t = setup();
    act(() => t.state.setEditorTitle('Keys'));
    await t.run((s) => s.handleEditorShortcut(event));
    await t.run(() => new Promise((r) => setTimeout(r, 0)));
    const writes = t.shell.callsOf('write_note');
    if (expected === 'none') {
      expect(writes).toHaveLength(0);
      expect(event.preventDefault).not.toHaveBeenCalled();
      return;
    }
    expect(event.preventDefault).toHaveBeenCalledTimes(1);
    expect(event.stopPropagation).toHaveBeenCalledTimes(1);
    expect(writes).toHaveLength(expected === 'create' ? 2 : 1);
    if (expected === 'save') expect(writes[0]).toMatchObject({ title: 'Keys', isEphemeral: false });
  });
});

describe('closing', () => {
  test('a pending edit under a blank title is written as "Untitled note" before the core is asked to quit', async () => {
    vi.useFakeTimers();
    const t = setup();
    typeText(t, 'no title');
    await t.run((s) => s.closeApp());
    expect(fileNames(t.shell)).toEqual(['temp_Untitled_note.md']);
    expect(t.shell.callsOf('confirm_quit')).toHaveLength(1);
    expect(t.quittingRef.current).toBe(true);
    await t.run((s) => s.closeApp());
    expect(t.shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('without a pending edit it saves at once, a blank title as "Untitled note"', async () => {
    const t = setup();
    act(() => t.state.setEditorContent('words'));
    await t.run((s) => s.closeApp());
    expect(t.shell.callsOf('write_note')[0]).toMatchObject({ title: 'Untitled note', content: 'words' });
    const order = t.shell.calls.map((c) => c.cmd);
    expect(order.indexOf('write_note')).toBeLessThan(order.indexOf('confirm_quit'));
  });

  test('an edit the core refuses keeps the page open with the failure shown; Discard still quits', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup({ files: { 'vault_A.md': 'mine', 'vault_B.md': 'theirs' } });
    await open(t, 'vault_A.md');
    act(() => t.state.setEditorTitle('B'));
    await t.run((s) => s.closeApp());
    expect(t.shell.callsOf('confirm_quit')).toHaveLength(0);
    expect(t.quittingRef.current).toBe(false);
    expect(t.state.saveFeedback?.failed).toBe(true);
    await t.run((s) => s.closeApp({ skipSave: true }));
    expect(t.shell.callsOf('confirm_quit')).toHaveLength(1);
  });

  test('a refused quit clears the flag and logs it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup();
    t.shell.refuse('confirm_quit', 'nope');
    await t.run((s) => s.closeApp({ skipSave: true }));
    expect(t.shell.callsOf('write_note')).toHaveLength(0);
    expect(t.quittingRef.current).toBe(false);
    expect(error).toHaveBeenCalledWith('Quit failed:', 'nope');
  });

  test('outside Windows the page destroys its window instead', async () => {
    const t = setup({ os: 'linux' });
    await t.run((s) => s.closeApp({ skipSave: true }));
    expect(t.shell.callsOf('confirm_quit')).toHaveLength(0);
    expect(t.shell.callsOf('plugin:window|destroy')).toEqual([{ label: 'main' }]);
  });
});
