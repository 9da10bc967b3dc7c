import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { NoteEditor } from './components/NoteEditor';
import { Sidebar } from './components/Sidebar';
import { useAppliedTheme } from './hooks/useAppliedTheme';
import { useDebouncedValue } from './hooks/useDebouncedValue';
import { useGlobalKeys } from './hooks/useGlobalKeys';
import { useMenuEvents } from './hooks/useMenuEvents';
import { useNotes } from './hooks/useNotes';
import { usePreviewHtml } from './hooks/usePreviewHtml';
import { useSettings } from './hooks/useSettings';
import { invokeCommand, isWindowsShell } from './lib/bridge';
import { type EditorView, filterNotes, searchDebounceMs, type Tab } from './lib/notes';

interface AppVersionInfo {
  version: string;
  channel: string;
  display_version: string;
}

// The palette and the clipboard capsule plug their hooks in here; until then their keys and menu items do nothing.
const overlays = {
  openPalette: () => {},
  togglePalette: () => {},
  closePalette: () => {},
  openCapsule: () => {},
  toggleCapsule: () => {},
  closeCapsule: () => {},
};

export default function App() {
  const [searchQuery, setSearchQuery] = useState('');
  const delayedSearch = useDebouncedValue(searchQuery, searchDebounceMs);
  const [activeTab, setActiveTabState] = useState<Tab>('scratch');
  const activeTabRef = useRef<Tab>('scratch');
  const [editorView, setEditorView] = useState<EditorView>('edit');
  const [isWindows] = useState(isWindowsShell);
  // The dialogs' flags; the dialogs render from them once they exist.
  const [closePromptOpen, setClosePromptOpen] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [showAbout, setShowAbout] = useState(false);
  const [aboutAutoCheck, setAboutAutoCheck] = useState(false);
  const [showHelp, setShowHelp] = useState(false);
  const [summonShortcutLabel, setSummonShortcutLabel] = useState('Alt+Space');
  const [appVersionLabel, setAppVersionLabel] = useState('v2.1 beta');
  const pendingWindowClose = useRef(false);
  const quittingRef = useRef(false);

  const setActiveTab = useCallback((tab: Tab) => {
    activeTabRef.current = tab;
    setActiveTabState(tab);
  }, []);
  useEffect(() => {
    activeTabRef.current = activeTab;
  });

  const settings = useSettings(isWindows);
  useAppliedTheme(settings.theme);
  const notesState = useNotes(activeTabRef, setActiveTab, quittingRef);
  const { loadNotes } = notesState;

  const showAppMessage = useCallback(
    (text: string) => {
      if (isWindows) setMessage(text);
      else window.alert(text);
    },
    [isWindows],
  );

  useGlobalKeys({
    isWindows,
    activeTabRef,
    isEphemeralRef: notesState.isEphemeralRef,
    onShowHelp: () => setShowHelp(true),
    onDismissOverlays: () => {
      overlays.closePalette();
      overlays.closeCapsule();
    },
    onSaveNote: notesState.saveNoteNow,
    onNewDraft: notesState.createNewDraft,
    onTogglePalette: () => {
      overlays.closeCapsule();
      overlays.togglePalette();
    },
    onToggleClipboard: () => {
      overlays.closePalette();
      overlays.toggleCapsule();
    },
  });

  useEffect(() => {
    if (isWindows) document.documentElement.setAttribute('data-platform', 'windows');
  }, [isWindows]);

  useEffect(() => {
    invokeCommand<AppVersionInfo>('get_app_version_info').then(
      (info) => setAppVersionLabel(info.display_version),
      () => undefined,
    );
    invokeCommand<string>('get_summon_shortcut_label').then(setSummonShortcutLabel, () => undefined);
  }, []);

  // Runs again whenever the open note's record changes (loadNotes is then a new function).
  useEffect(() => {
    (async () => {
      const archived = await invokeCommand<number>('archive_notes').catch(() => 0);
      if (archived > 0) console.log(`Auto-archived ${archived} stale temporary notes.`);
      await loadNotes();
    })();
  }, [loadNotes]);

  useMenuEvents({
    openAbout: (autoCheckUpdates) => {
      setAboutAutoCheck(autoCheckUpdates);
      setShowAbout(true);
    },
    openHelp: () => setShowHelp(true),
    createNewDraft: notesState.createNewDraft,
    createNewSavedNote: notesState.createNewSavedNote,
    saveNoteNow: notesState.saveNoteNow,
    deleteCurrentNote: notesState.deleteCurrentNote,
    archiveStale: async () => {
      const archived = await invokeCommand<number>('archive_notes').catch(() => 0);
      if (archived > 0) await loadNotes();
    },
    setEditorView,
    openPalette: () => {
      overlays.openPalette();
      overlays.closeCapsule();
    },
    openClipboard: () => {
      overlays.openCapsule();
      overlays.closePalette();
    },
    toggleLineNumbers: () => settings.setShowLineNumbers((on) => !on),
    setTheme: settings.setTheme,
  });

  const filteredNotes = useMemo(
    () => filterNotes(notesState.notes, delayedSearch, activeTab),
    [notesState.notes, delayedSearch, activeTab],
  );
  const previewHtml = usePreviewHtml(notesState.editorContent, editorView);

  const onToggleEphemeral = useCallback(() => {
    const makeSaved = notesState.isEphemeralRef.current;
    notesState.setIsEphemeral(!makeSaved);
    return notesState.saveActiveNote(notesState.editorContent, notesState.editorTitle, makeSaved);
  }, [notesState]);

  return (
    <div className="app-container">
      <Sidebar
        appVersionLabel={appVersionLabel}
        summonShortcutLabel={summonShortcutLabel}
        clipboardFilterEnabled={settings.clipboardFilterEnabled}
        onClipboardFilterChange={settings.setClipboardFilterEnabled}
        theme={settings.theme}
        onThemeChange={settings.setTheme}
        searchQuery={searchQuery}
        onSearchChange={setSearchQuery}
        activeTab={activeTab}
        onTabChange={setActiveTab}
        filteredNotes={filteredNotes}
        selectedNoteFilename={notesState.selectedNote?.filename ?? null}
        onSelectNote={notesState.selectNote}
        onDeleteNote={notesState.deleteNote}
      />
      <section className="main-area">
        {activeTab !== 'secrets' && (
          <NoteEditor
            isWindows={isWindows}
            editorView={editorView}
            onEditorViewChange={setEditorView}
            showLineNumbers={settings.showLineNumbers}
            onToggleLineNumbers={() => settings.setShowLineNumbers((on) => !on)}
            saveFeedback={notesState.saveFeedback}
            isEphemeral={notesState.isEphemeral}
            editorTitle={notesState.editorTitle}
            editorContent={notesState.editorContent}
            editorRef={notesState.editorRef}
            lineNumberRows={notesState.lineNumberRows}
            scheduleSaveNote={notesState.scheduleSaveNote}
            onEditorTitleChange={notesState.setEditorTitle}
            onEditorContentChange={notesState.setEditorContent}
            onEditorShortcut={notesState.handleEditorShortcut}
            onNewDraft={notesState.createNewDraft}
            selectedFilename={notesState.selectedNote?.filename ?? null}
            previewHtml={previewHtml}
            onToggleEphemeral={onToggleEphemeral}
          />
        )}
      </section>
    </div>
  );
}
