import { memo, useEffect, useLayoutEffect, useRef, useSyncExternalStore, type MutableRefObject } from 'react';
import { keepEarlierKeys } from '../lib/earlierKeys';
import type { EditorText } from '../lib/editorText';
import { type Geometry, LineLayout, linesInView, type RowCounter } from '../lib/lineGutter';
import type { EditorView } from '../lib/notes';
import { useEditorPreviewHtml } from '../hooks/usePreviewHtml';
import { useNotesView, usePage, useSettingsContext } from '../state/page';
import { useSelected } from '../state/store';
import { MarkdownPreview } from './MarkdownPreview';
import { TooltipButton } from './TooltipButton';

const viewModes: { id: EditorView; label: string; tip: string }[] = [
  { id: 'edit', label: 'Edit', tip: 'Edit raw markdown in the text area' },
  { id: 'split', label: 'Split', tip: 'See your markdown and preview side by side' },
  { id: 'preview', label: 'Preview', tip: 'View rendered markdown only' },
];

const draftTip = 'Scratchpad draft — auto-archives after 48 hours. Click or press Ctrl+S to save permanently.';
const savedTip = 'Saved permanently. Click to mark as a scratchpad draft again.';

// Lines laid out to measure the text area's line advance: enough that rounding per line shows in the total.
const probeLines = 200;

// The text area's geometry as the engine lays it out: the distance from one line to the next (which need not be
// the computed line-height: WebKit rounds 14px × 1.6 to 22px) and the width of one character, measured on a
// hidden copy with the text area's font, so any font, size or zoom gives the gutter the same rows.
function measureGeometry(textarea: HTMLTextAreaElement): (Geometry & { paddingTop: number }) | null {
  const style = getComputedStyle(textarea);
  const probe = document.createElement('div');
  probe.setAttribute('aria-hidden', 'true');
  Object.assign(probe.style, {
    position: 'absolute',
    visibility: 'hidden',
    left: '-10000px',
    top: '0',
    whiteSpace: 'pre',
    padding: '0',
    border: '0',
    fontFamily: style.fontFamily,
    fontSize: style.fontSize,
    fontWeight: style.fontWeight,
    fontStyle: style.fontStyle,
    letterSpacing: style.letterSpacing,
    lineHeight: style.lineHeight,
    fontVariantLigatures: style.fontVariantLigatures,
  });
  probe.textContent = '0\n'.repeat(probeLines - 1) + '0'.repeat(probeLines);
  (textarea.parentElement ?? document.body).appendChild(probe);
  const box = probe.getBoundingClientRect();
  probe.remove();
  if (box.height <= 0 || box.width <= 0) return null;
  return {
    clientWidth: textarea.clientWidth,
    paddingLeft: parseFloat(style.paddingLeft),
    paddingRight: parseFloat(style.paddingRight),
    paddingTop: parseFloat(style.paddingTop),
    advance: box.height / probeLines,
    charWidth: box.width / probeLines,
    styleKey: [
      style.fontFamily,
      style.fontSize,
      style.fontWeight,
      style.letterSpacing,
      style.wordSpacing,
      style.tabSize,
      style.fontVariantLigatures,
      style.whiteSpace,
      style.overflowWrap,
      style.wordBreak,
      box.height,
    ].join('|'),
  };
}

// Counts the rows of lines on hidden copies of the text area, one per line, each as wide as the text area:
// the engine's own wrapping, read in one layout for all of them.
function textAreaRowCounter(textarea: HTMLTextAreaElement, advance: () => number): RowCounter {
  return (lines) => {
    const style = getComputedStyle(textarea);
    const box = document.createElement('div');
    box.setAttribute('aria-hidden', 'true');
    Object.assign(box.style, { position: 'absolute', visibility: 'hidden', left: '-10000px', top: '0' });
    const width = `${textarea.clientWidth}px`;
    const copies = lines.map((line) => {
      const copy = document.createElement('textarea');
      copy.className = textarea.className;
      copy.style.cssText = textarea.style.cssText;
      Object.assign(copy.style, {
        width,
        height: '0',
        border: '0',
        overflow: 'hidden',
        flex: 'none',
        boxSizing: 'border-box',
      });
      copy.tabIndex = -1;
      copy.value = line;
      box.appendChild(copy);
      return copy;
    });
    (textarea.parentElement ?? document.body).appendChild(box);
    const padding = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    const counts = copies.map((copy) => Math.round((copy.scrollHeight - padding) / advance()));
    box.remove();
    return counts;
  };
}

// The numbers of the lines in view, each beside the first row of its line: drawn on the next animation frame
// after the text changes, the text area scrolls or its size or font changes, never on the key press itself.
function LineNumberGutter(props: { text: EditorText; areaRef: MutableRefObject<HTMLTextAreaElement | null> }) {
  const { text, areaRef } = props;
  const gutterRef = useRef<HTMLDivElement | null>(null);
  const sizerRef = useRef<HTMLDivElement | null>(null);
  // After the commit, when the text area's ref (a later sibling) is set.
  useEffect(() => {
    const area = areaRef.current;
    const gutter = gutterRef.current;
    const sizer = sizerRef.current;
    if (!area || !gutter || !sizer) return;
    let geometry: ReturnType<typeof measureGeometry> = null;
    let starts: Int32Array | null = null;
    let frame = 0;
    const layout = new LineLayout(textAreaRowCounter(area, () => geometry?.advance ?? 1));
    const shown: HTMLDivElement[] = [];
    const draw = () => {
      frame = 0;
      geometry ??= measureGeometry(area);
      if (!geometry) return;
      const { advance, paddingTop } = geometry;
      if (!starts) {
        starts = layout.starts(text.get(), geometry);
        sizer.textContent = '8'.repeat(String(starts.length - 1).length);
        gutter.style.setProperty('--line-advance', `${advance}px`);
      }
      const scrollTop = area.scrollTop;
      const firstRow = Math.max(0, Math.floor((scrollTop - paddingTop) / advance));
      const lastRow = Math.ceil((scrollTop + area.clientHeight - paddingTop) / advance) - 1;
      const [first, last] = linesInView(starts, firstRow, lastRow);
      const count = last - first + 1;
      while (shown.length < count) {
        const row = document.createElement('div');
        row.className = 'line-number';
        gutter.appendChild(row);
        shown.push(row);
      }
      while (shown.length > count) shown.pop()!.remove();
      for (let i = 0; i < count; i++) {
        const row = shown[i];
        const label = String(first + i + 1);
        if (row.textContent !== label) row.textContent = label;
        row.style.transform = `translateY(${paddingTop + starts[first + i] * advance - scrollTop}px)`;
      }
    };
    const schedule = () => {
      frame ||= requestAnimationFrame(draw);
    };
    const textChanged = () => {
      starts = null;
      schedule();
    };
    const resized = () => {
      geometry = null;
      starts = null;
      schedule();
    };
    const unsubscribe = text.subscribe(textChanged);
    area.addEventListener('scroll', schedule, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(resized);
    observer?.observe(area);
    window.addEventListener('resize', resized);
    void document.fonts?.ready.then(resized);
    draw();
    return () => {
      unsubscribe();
      if (frame) cancelAnimationFrame(frame);
      area.removeEventListener('scroll', schedule);
      observer?.disconnect();
      window.removeEventListener('resize', resized);
      for (const row of shown) row.remove();
    };
  }, [text, areaRef]);
  return (
    <div className="line-numbers-gutter" aria-hidden="true" ref={gutterRef}>
      <div className="line-numbers-sizer" ref={sizerRef} />
    </div>
  );
}

// Takes what it shows from the page's notes and settings; typing renders none of it.
export const NoteEditor = memo(function NoteEditor() {
  const { isWindows, notes, createNewDraft, ...page } = usePage();
  const { editorText, editorRef } = notes;
  const { showLineNumbers, setShowLineNumbers } = useSettingsContext();
  const editorView = useSelected(page.editorView, (shown) => shown);
  const isEphemeral = useNotesView((view) => view.isEphemeral);
  const editorTitle = useNotesView((view) => view.title);
  const saveFeedback = useNotesView((view) => view.feedback);
  const selectedFilename = useNotesView((view) => view.selectedNote?.filename ?? null);
  const showText = editorView !== 'preview';
  const showPreview = editorView !== 'edit';
  const showGutter = isWindows && showLineNumbers && showText;
  // The preview follows the text by its own timer: a key press renders nothing, the editor renders when the
  // delayed copy changes. Kept here, so that a preview shown again starts from the copy it had.
  const previewHtml = useEditorPreviewHtml(editorText, editorView);

  useEffect(
    () =>
      keepEarlierKeys({
        field: () => editorRef.current,
        text: () => editorText.get(),
        setText: (text) => {
          notes.setEditorContent(text);
          notes.scheduleSaveNote(text, notes.store.get().view.title);
        },
      }),
    [editorRef, editorText, notes],
  );

  // A text the page puts (opening a note, a palette change) goes into the field; typed text is there already.
  const puts = useSyncExternalStore(editorText.subscribe, editorText.puts);
  useLayoutEffect(() => {
    const area = editorRef.current;
    if (area && area.value !== editorText.get()) area.value = editorText.get();
  }, [puts, showText, editorRef, editorText]);

  const toolbar = (
    <div className={`toolbar-actions${isWindows ? ' toolbar-actions-windows' : ''}`}>
      {saveFeedback && (
        <span
          className={`save-feedback${saveFeedback.failed ? ' save-feedback-error' : ''}`}
          role="status"
          aria-live="polite"
        >
          {saveFeedback.text}
        </span>
      )}
      <div className="view-modes">
        {viewModes.map((mode) => (
          <TooltipButton
            key={mode.id}
            tip={mode.tip}
            tipBelow={isWindows}
            className={`tab-btn${mode.id === editorView ? ' active' : ''}`}
            onClick={() => page.editorView.set(mode.id)}
          >
            {mode.label}
          </TooltipButton>
        ))}
      </div>
      {isWindows && (
        <TooltipButton
          tip="Show or hide line numbers in the editor"
          tipBelow
          className={`action-btn${showLineNumbers ? ' active-glow' : ''}`}
          onClick={() => setShowLineNumbers((on) => !on)}
        >
          # Lines
        </TooltipButton>
      )}
      <TooltipButton
        tip={isEphemeral ? draftTip : savedTip}
        tipBelow={isWindows}
        className={`action-btn${isEphemeral ? ' active-glow' : ''}`}
        onClick={() => void notes.toggleEphemeral()}
      >
        {isEphemeral ? '✧ Scratchpad Draft' : '🔒 Saved Note'}
      </TooltipButton>
      <TooltipButton
        tip="Start a fresh scratchpad note (Ctrl+N)"
        tipBelow={isWindows}
        className="action-btn"
        onClick={() => void createNewDraft()}
      >
        New Draft
      </TooltipButton>
    </div>
  );

  const titleField = (
    <input
      className="editor-title-input"
      type="text"
      placeholder="Untitled note"
      value={editorTitle}
      onKeyDown={notes.handleEditorShortcut}
      onChange={(e) => {
        notes.setEditorTitle(e.target.value);
        notes.scheduleSaveNote(editorText.get(), e.target.value);
      }}
    />
  );

  const kindDot = <span className={`kind-dot ${isEphemeral ? 'kind-dot-draft' : 'kind-dot-saved'}`}>●</span>;

  return (
    <div className="note-editor">
      {isWindows ? (
        <div className="editor-header editor-header-windows">
          {toolbar}
          <div className="editor-title-row">
            {kindDot}
            <div className="editor-meta-row">
              {titleField}
              <span className="editor-filename" title="Note file on disk">
                {selectedFilename ?? 'unsaved.md'}
              </span>
            </div>
          </div>
        </div>
      ) : (
        <div className="editor-header">
          <div className="editor-title-row">
            {kindDot}
            {titleField}
          </div>
          {toolbar}
        </div>
      )}
      <div className={`editor-body${editorView === 'split' ? ' editor-body-split' : ''}`}>
        {showText && (
          <div className="editor-text-pane">
            {showGutter && <LineNumberGutter text={editorText} areaRef={editorRef} />}
            <textarea
              className="text-textarea"
              ref={editorRef}
              placeholder="Start typing in Markdown… Ctrl+S save · Ctrl+N new draft · Ctrl+P palette"
              onKeyDown={notes.handleEditorShortcut}
              onChange={(e) => {
                notes.setEditorContent(e.target.value, true);
                notes.scheduleSaveNote(e.target.value, editorTitle);
              }}
            />
          </div>
        )}
        {showPreview && <MarkdownPreview html={previewHtml} />}
      </div>
    </div>
  );
});
