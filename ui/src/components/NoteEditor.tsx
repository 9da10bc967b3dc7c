import { memo, useLayoutEffect, useRef, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import type { EditorView } from '../lib/notes';
import type { SaveFeedback } from '../hooks/useNotes';
import { MarkdownPreview } from './MarkdownPreview';
import { TooltipButton } from './TooltipButton';

const viewModes: { id: EditorView; label: string; tip: string }[] = [
  { id: 'edit', label: 'Edit', tip: 'Edit raw markdown in the text area' },
  { id: 'split', label: 'Split', tip: 'See your markdown and preview side by side' },
  { id: 'preview', label: 'Preview', tip: 'View rendered markdown only' },
];

const draftTip = 'Scratchpad draft — auto-archives after 48 hours. Click or press Ctrl+S to save permanently.';
const savedTip = 'Saved permanently. Click to mark as a scratchpad draft again.';

export interface NoteEditorProps {
  isWindows: boolean;
  editorView: EditorView;
  onEditorViewChange: (view: EditorView) => void;
  showLineNumbers: boolean;
  onToggleLineNumbers: () => void;
  saveFeedback: SaveFeedback | null;
  isEphemeral: boolean;
  editorTitle: string;
  editorContent: string;
  editorRef: MutableRefObject<HTMLTextAreaElement | null>;
  lineNumberRows: number[];
  scheduleSaveNote: (text?: string, title?: string, makeSaved?: boolean) => void;
  onEditorTitleChange: (title: string) => void;
  onEditorContentChange: (content: string) => void;
  onEditorShortcut: (event: KeyboardEvent) => void;
  onNewDraft: () => unknown;
  selectedFilename: string | null;
  previewHtml: string;
  onToggleEphemeral: () => unknown;
}

// Lines laid out to measure the text area's line advance: enough that rounding per line shows in the total.
const probeLines = 200;

// The distance from one line of the text area to the next, as the engine lays it out (which need not be the
// computed line-height: WebKit rounds 14px × 1.6 to 22px). Measured on a hidden copy with the text area's
// font and line height, so any font, size or zoom gives the gutter the same rows.
function measureLineAdvance(textarea: HTMLTextAreaElement): number | null {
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
  });
  probe.textContent = '0\n'.repeat(probeLines - 1) + '0';
  (textarea.parentElement ?? document.body).appendChild(probe);
  const height = probe.getBoundingClientRect().height;
  probe.remove();
  return height > 0 ? height / probeLines : null;
}

// Keeps the gutter's row height equal to the text area's line advance, measured again on every resize and zoom.
function useLineAdvance(textareaRef: MutableRefObject<HTMLTextAreaElement | null>, active: boolean): number | null {
  const [advance, setAdvance] = useState<number | null>(null);
  useLayoutEffect(() => {
    const textarea = textareaRef.current;
    if (!active || !textarea) return;
    const measure = () => {
      const value = measureLineAdvance(textarea);
      if (value !== null) setAdvance(value);
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(textarea);
    window.addEventListener('resize', measure);
    void document.fonts?.ready.then(measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [active, textareaRef]);
  return advance;
}

// One row per line of the text area; the rows stay the same array while the count of lines does, so a key press
// within a line does not render thousands of rows again.
const LineNumberGutter = memo(function LineNumberGutter(props: {
  rows: number[];
  advance: number | null;
  gutterRef: MutableRefObject<HTMLDivElement | null>;
}) {
  return (
    <div
      className="line-numbers-gutter"
      aria-hidden="true"
      ref={props.gutterRef}
      style={props.advance === null ? undefined : { ['--line-advance' as string]: `${props.advance}px` }}
    >
      {props.rows.map((n) => (
        <div key={n} className="line-number">
          {n}
        </div>
      ))}
    </div>
  );
});

export function NoteEditor(props: NoteEditorProps) {
  const { isWindows, editorView, isEphemeral } = props;
  const gutterRef = useRef<HTMLDivElement | null>(null);
  const showText = editorView !== 'preview';
  const showPreview = editorView !== 'edit';
  const showGutter = isWindows && props.showLineNumbers && showText;
  const lineAdvance = useLineAdvance(props.editorRef, showGutter);

  const followScroll = (scrollTop: number) => {
    requestAnimationFrame(() => {
      if (gutterRef.current) gutterRef.current.scrollTop = scrollTop;
    });
  };

  const toolbar = (
    <div className={`toolbar-actions${isWindows ? ' toolbar-actions-windows' : ''}`}>
      {props.saveFeedback && (
        <span
          className={`save-feedback${props.saveFeedback.failed ? ' save-feedback-error' : ''}`}
          role="status"
          aria-live="polite"
        >
          {props.saveFeedback.text}
        </span>
      )}
      <div className="view-modes">
        {viewModes.map((mode) => (
          <TooltipButton
            key={mode.id}
            tip={mode.tip}
            tipBelow={isWindows}
            className={`tab-btn${mode.id === editorView ? ' active' : ''}`}
            onClick={() => props.onEditorViewChange(mode.id)}
          >
            {mode.label}
          </TooltipButton>
        ))}
      </div>
      {isWindows && (
        <TooltipButton
          tip="Show or hide line numbers in the editor"
          tipBelow
          className={`action-btn${props.showLineNumbers ? ' active-glow' : ''}`}
          onClick={props.onToggleLineNumbers}
        >
          # Lines
        </TooltipButton>
      )}
      <TooltipButton
        tip={isEphemeral ? draftTip : savedTip}
        tipBelow={isWindows}
        className={`action-btn${isEphemeral ? ' active-glow' : ''}`}
        onClick={() => void props.onToggleEphemeral()}
      >
        {isEphemeral ? '✧ Scratchpad Draft' : '🔒 Saved Note'}
      </TooltipButton>
      <TooltipButton
        tip="Start a fresh scratchpad note (Ctrl+N)"
        tipBelow={isWindows}
        className="action-btn"
        onClick={() => void props.onNewDraft()}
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
      value={props.editorTitle}
      onKeyDown={props.onEditorShortcut}
      onChange={(e) => {
        props.onEditorTitleChange(e.target.value);
        props.scheduleSaveNote(props.editorContent, e.target.value);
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
                {props.selectedFilename ?? 'unsaved.md'}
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
            {showGutter && <LineNumberGutter rows={props.lineNumberRows} advance={lineAdvance} gutterRef={gutterRef} />}
            <textarea
              className="text-textarea"
              ref={props.editorRef}
              placeholder="Start typing in Markdown… Ctrl+S save · Ctrl+N new draft · Ctrl+P palette"
              value={props.editorContent}
              onKeyDown={props.onEditorShortcut}
              onScroll={(e) => followScroll(e.currentTarget.scrollTop)}
              onChange={(e) => {
                props.onEditorContentChange(e.target.value);
                props.scheduleSaveNote(e.target.value, props.editorTitle);
              }}
            />
          </div>
        )}
        {showPreview && <MarkdownPreview html={props.previewHtml} />}
      </div>
    </div>
  );
}
