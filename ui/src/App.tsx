import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AboutDialog } from './components/AboutDialog';
import { ClipboardCapsule } from './components/ClipboardCapsule';
import { CommandPalette } from './components/CommandPalette';
import { HelpDialog } from './components/HelpDialog';
import { MessageDialog } from './components/MessageDialog';
import { NoteEditor } from './components/NoteEditor';
import { Sidebar } from './components/Sidebar';
import { TooltipLayer } from './components/TooltipLayer';
import { UnsavedChangesDialog } from './components/UnsavedChangesDialog';
import { VaultPanel } from './components/VaultPanel';
import { useAppliedTheme } from './hooks/useAppliedTheme';
import { useClipboardCapsule } from './hooks/useClipboardCapsule';
import { useCloseHandling } from './hooks/useCloseHandling';
import { useCommandPalette } from './hooks/useCommandPalette';
import { useDebouncedValue } from './hooks/useDebouncedValue';
import { useEditorFocus } from './hooks/useEditorFocus';
import { useGlobalKeys } from './hooks/useGlobalKeys';
import { useMenuEvents } from './hooks/useMenuEvents';
import { useNotes } from './hooks/useNotes';
import { useSettings } from './hooks/useSettings';
import { useVault } from './hooks/useVault';
import { isWindowsShell } from './lib/bridge';
import { archiveNotes, getAppVersionInfo, getSummonShortcutLabel } from './lib/commands';
import { takeEarlyListing } from './lib/earlyListing';
import { type EditorView, filterNotes, searchDebounceMs, type Tab } from './lib/notes';

export default function App() {
  const [searchQuery, setSearchQuery] = useState('');
  const delayedSearch = useDebouncedValue(searchQuery, searchDebounceMs);
  const [activeTab, setActiveTabState] = useState<Tab>('scratch');
  const activeTabRef = useRef<Tab>('scratch');
  const [editorView, setEditorView] = useState<EditorView>('edit');
  const [isWindows] = useState(isWindowsShell);
  // The dialogs' flags.
  const [closePromptOpen, setClosePromptOpen] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [showAbout, setShowAbout] = useState(false);
  const [aboutAutoCheck, setAboutAutoCheck] = useState(false);
  const [showHelp, setShowHelp] = useState(false);
  const [summonShortcutLabel, setSummonShortcutLabel] = useState('Alt+Space');
  const [appVersionLabel, setAppVersionLabel] = useState('v2.1 beta');
  const pendingWindowClose = useRef(false);
  // About and Help share the overlay layer: opening one closes the other, so the newer is never behind.
  const openAbout = useCallback((autoCheckUpdates: boolean) => {
    setShowHelp(false);
    setAboutAutoCheck(autoCheckUpdates);
    setShowAbout(true);
  }, []);
  const openHelp = useCallback(() => {
    setShowAbout(false);
    setAboutAutoCheck(false);
    setShowHelp(true);
  }, []);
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
  // Opening or making a note puts the caret where the user types next.
  const withEditorFocus = useEditorFocus(notesState.selectedNote?.filename ?? null);
  const createNewDraft = useMemo(() => withEditorFocus(notesState.createNewDraft), [withEditorFocus, notesState.createNewDraft]);
  const createNewSavedNote = useMemo(
    () => withEditorFocus(notesState.createNewSavedNote, 'title'),
    [withEditorFocus, notesState.createNewSavedNote],
  );
  const selectNote = useMemo(() => withEditorFocus(notesState.selectNote), [withEditorFocus, notesState.selectNote]);

  const showAppMessage = useCallback(
    (text: string) => {
      if (isWindows) setMessage(text);
      else window.alert(text);
    },
    [isWindows],
  );

  const vault = useVault(showAppMessage);
  const { checkVaultStatus } = vault;
  const palette = useCommandPalette({
    // Read when a command runs: typing does not render the page, so the text of the last render may be old.
    get editorContent() {
      return notesState.editorContent;
    },
    setEditorContent: notesState.setEditorContent,
    saveActiveNote: notesState.saveActiveNote,
    loadNotes,
    selectNote: notesState.selectNote,
    selectedNote: notesState.selectedNote,
    setTheme: settings.setTheme,
    setActiveTab,
    showAppMessage,
  });
  const capsule = useClipboardCapsule(
    notesState.editorRef,
    notesState.editorContent,
    notesState.saveActiveNote,
  );

  useGlobalKeys({
    isWindows,
    activeTabRef,
    isEphemeralRef: notesState.isEphemeralRef,
    onShowHelp: openHelp,
    onDismissOverlays: () => {
      palette.closePalette();
      capsule.closeCapsule();
    },
    onSaveNote: notesState.saveNoteNow,
    onNewDraft: createNewDraft,
    onTogglePalette: () => {
      capsule.closeCapsule();
      palette.togglePalette();
    },
    onToggleClipboard: () => {
      palette.closePalette();
      capsule.toggleCapsule();
    },
  });

  useEffect(() => {
    if (isWindows) document.documentElement.setAttribute('data-platform', 'windows');
  }, [isWindows]);

  useEffect(() => {
    getAppVersionInfo().then(
      (info) => setAppVersionLabel(info.display_version),
      () => undefined,
    );
    getSummonShortcutLabel().then(setSummonShortcutLabel, () => undefined);
  }, []);

  // Runs again whenever the open note's record changes (loadNotes is then a new function).
  useEffect(() => {
    (async () => {
      // The first run takes what the page asked for as its script started.
      const early = takeEarlyListing();
      const archived = await (early ? early.archived : archiveNotes()).catch(() => 0);
      if (archived > 0) console.log(`Auto-archived ${archived} stale temporary notes.`);
      await loadNotes(early?.listed);
      await checkVaultStatus();
    })();
  }, [loadNotes, checkVaultStatus]);

  useCloseHandling({
    isWindows,
    saveDebounceRef: notesState.saveDebounceRef,
    hasUnsavedEdit: notesState.hasUnsavedEdit,
    pendingWindowClose,
    quittingRef,
    setClosePromptOpen,
    saveNoteNow: notesState.saveNoteNow,
    closeApp: notesState.closeApp,
  });

  const promptAnswers = {
    onSave: async () => {
      await notesState.flushPendingSave();
      setClosePromptOpen(false);
      await notesState.closeApp();
    },
    onDiscard: async () => {
      // Discard means nothing more is written, not even by an auto-save still waiting to run.
      const pending = notesState.saveDebounceRef.current;
      if (pending) clearTimeout(pending);
      notesState.saveDebounceRef.current = null;
      setClosePromptOpen(false);
      await notesState.closeApp({ skipSave: true });
    },
    onCancel: () => {
      pendingWindowClose.current = false;
      setClosePromptOpen(false);
    },
  };

  useMenuEvents({
    openAbout,
    openHelp,
    createNewDraft,
    createNewSavedNote,
    saveNoteNow: notesState.saveNoteNow,
    deleteCurrentNote: notesState.deleteCurrentNote,
    archiveStale: async () => {
      const archived = await archiveNotes().catch(() => 0);
      if (archived > 0) await loadNotes();
    },
    setEditorView,
    openPalette: () => {
      palette.openPalette();
      capsule.closeCapsule();
    },
    openClipboard: () => {
      capsule.openCapsule();
      palette.closePalette();
    },
    toggleLineNumbers: () => settings.setShowLineNumbers((on) => !on),
    setTheme: settings.setTheme,
  });

  const filteredNotes = useMemo(
    () => filterNotes(notesState.notes, delayedSearch, activeTab),
    [notesState.notes, delayedSearch, activeTab],
  );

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
        onSelectNote={selectNote}
        onDeleteNote={notesState.deleteNote}
      />
      <section className="main-area">
        {activeTab === 'secrets' ? (
          <VaultPanel vault={vault} />
        ) : (
          <NoteEditor
            isWindows={isWindows}
            editorView={editorView}
            onEditorViewChange={setEditorView}
            showLineNumbers={settings.showLineNumbers}
            onToggleLineNumbers={() => settings.setShowLineNumbers((on) => !on)}
            saveFeedback={notesState.saveFeedback}
            isEphemeral={notesState.isEphemeral}
            editorTitle={notesState.editorTitle}
            editorText={notesState.editorText}
            editorRef={notesState.editorRef}
            scheduleSaveNote={notesState.scheduleSaveNote}
            onEditorTitleChange={notesState.setEditorTitle}
            onEditorContentChange={notesState.setEditorContent}
            onEditorShortcut={notesState.handleEditorShortcut}
            onNewDraft={createNewDraft}
            selectedFilename={notesState.selectedNote?.filename ?? null}
            onToggleEphemeral={onToggleEphemeral}
          />
        )}
      </section>
      <ClipboardCapsule
        open={capsule.open}
        history={capsule.history}
        selectedIdx={capsule.selectedIdx}
        closeCapsule={capsule.closeCapsule}
        pasteFromHistory={capsule.pasteFromHistory}
      />
      <CommandPalette
        open={palette.open}
        query={palette.query}
        setQuery={palette.setQuery}
        selectedIdx={palette.selectedIdx}
        closePalette={palette.closePalette}
        runCommand={palette.runCommand}
        filteredCommands={palette.filteredCommands}
      />
      <AboutDialog
        open={showAbout}
        autoCheckUpdates={aboutAutoCheck}
        onClose={() => {
          setShowAbout(false);
          setAboutAutoCheck(false);
        }}
      />
      {isWindows && <HelpDialog open={showHelp} summonShortcutLabel={summonShortcutLabel} onClose={() => setShowHelp(false)} />}
      <MessageDialog open={message !== null} message={message ?? ''} onClose={() => setMessage(null)} />
      <TooltipLayer />
      {closePromptOpen && <UnsavedChangesDialog noteTitle={notesState.editorTitle} {...promptAnswers} />}
      {notesState.leavePrompt && !closePromptOpen && (
        <UnsavedChangesDialog
          noteTitle={notesState.editorTitle}
          onSave={() => notesState.answerLeavePrompt('save')}
          onDiscard={() => notesState.answerLeavePrompt('discard')}
          onCancel={() => notesState.answerLeavePrompt('cancel')}
        />
      )}
    </div>
  );
}
