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
import { type PaletteContext, useCommandPalette } from './hooks/useCommandPalette';
import { useEditorFocus } from './hooks/useEditorFocus';
import { useGlobalKeys } from './hooks/useGlobalKeys';
import { useMenuEvents } from './hooks/useMenuEvents';
import { useNotes } from './hooks/useNotes';
import { useSettings } from './hooks/useSettings';
import { useVault } from './hooks/useVault';
import { isWindowsShell } from './lib/bridge';
import { archiveNotes, getAppVersionInfo, getSummonShortcutLabel } from './lib/commands';
import { takeEarlyListing } from './lib/earlyListing';
import type { EditorView, Tab } from './lib/notes';
import { type Page, PageContext, SettingsContext } from './state/page';
import { createValue, useSelected } from './state/store';

export default function App() {
  const [isWindows] = useState(isWindowsShell);
  const [tab] = useState(() => createValue<Tab>('scratch'));
  const [editorView] = useState(() => createValue<EditorView>('edit'));
  const activeTab = useSelected(tab, (shown) => shown);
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

  const settings = useSettings(isWindows);
  useAppliedTheme(settings.theme);
  const { controller: notes, selectedNote, editorTitle, leavePrompt } = useNotes(tab, quittingRef);
  // Opening or making a note puts the caret where the user types next.
  const withEditorFocus = useEditorFocus(selectedNote?.filename ?? null, notes.openNoteName);
  const createNewDraft = useMemo(() => withEditorFocus(notes.createNewDraft), [withEditorFocus, notes]);
  const createNewSavedNote = useMemo(() => withEditorFocus(notes.createNewSavedNote, 'title'), [withEditorFocus, notes]);
  const selectNote = useMemo(() => withEditorFocus(notes.selectNote), [withEditorFocus, notes]);
  const page = useMemo<Page>(
    () => ({ isWindows, notes, tab, editorView, selectNote, createNewDraft }),
    [isWindows, notes, tab, editorView, selectNote, createNewDraft],
  );

  const showAppMessage = useCallback(
    (text: string) => {
      if (isWindows) setMessage(text);
      else window.alert(text);
    },
    [isWindows],
  );

  const vault = useVault(showAppMessage);
  const { checkVaultStatus } = vault;
  const { setTheme } = settings;
  const paletteContext = useMemo<PaletteContext>(
    () => ({
      // Read when a command runs: typing does not render the page.
      editorContent: notes.readText,
      selectedNote: () => notes.store.get().view.selectedNote,
      setEditorContent: notes.setEditorContent,
      saveActiveNote: notes.saveActiveNote,
      loadNotes: () => notes.loadNotes(),
      selectNote: notes.selectNote,
      setTheme,
      setActiveTab: tab.set,
      showAppMessage,
    }),
    [notes, setTheme, tab, showAppMessage],
  );
  const palette = useCommandPalette(paletteContext);
  const capsule = useClipboardCapsule(notes.editorRef, notes.readText, notes.saveActiveNote);

  useGlobalKeys({
    isWindows,
    activeTab: tab.get,
    isDraft: notes.isDraft,
    onShowHelp: openHelp,
    onDismissOverlays: () => {
      palette.closePalette();
      capsule.closeCapsule();
    },
    onSaveNote: notes.saveNoteNow,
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

  // Runs again whenever the open note's record changes.
  useEffect(() => {
    (async () => {
      // The first run takes what the page asked for as its script started.
      const early = takeEarlyListing();
      const archived = await (early ? early.archived : archiveNotes()).catch(() => 0);
      if (archived > 0) console.log(`Auto-archived ${archived} stale temporary notes.`);
      await notes.loadNotes(early?.listed);
      await checkVaultStatus();
    })();
  }, [notes, checkVaultStatus, selectedNote]);

  useCloseHandling({
    isWindows,
    hasUnsavedEdit: notes.hasUnsavedEdit,
    pendingWindowClose,
    quittingRef,
    setClosePromptOpen,
    saveNoteNow: notes.saveNoteNow,
    closeApp: notes.closeApp,
  });

  const promptAnswers = {
    onSave: async () => {
      await notes.flushPendingSave();
      setClosePromptOpen(false);
      await notes.closeApp();
    },
    onDiscard: async () => {
      // Discard means nothing more is written, not even by an auto-save still waiting to run.
      notes.cancelPendingSave();
      setClosePromptOpen(false);
      await notes.closeApp({ skipSave: true });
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
    saveNoteNow: notes.saveNoteNow,
    deleteCurrentNote: notes.deleteCurrentNote,
    archiveStale: async () => {
      const archived = await archiveNotes().catch(() => 0);
      if (archived > 0) await notes.loadNotes();
    },
    setEditorView: editorView.set,
    openPalette: () => {
      palette.openPalette();
      capsule.closeCapsule();
    },
    openClipboard: () => {
      capsule.openCapsule();
      palette.closePalette();
    },
    toggleLineNumbers: () => settings.setShowLineNumbers((on) => !on),
    setTheme,
  });

  return (
    <PageContext.Provider value={page}>
      <SettingsContext.Provider value={settings}>
        <div className="app-container">
          <Sidebar appVersionLabel={appVersionLabel} summonShortcutLabel={summonShortcutLabel} />
          <section className="main-area">{activeTab === 'secrets' ? <VaultPanel vault={vault} /> : <NoteEditor />}</section>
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
          {isWindows && (
            <HelpDialog open={showHelp} summonShortcutLabel={summonShortcutLabel} onClose={() => setShowHelp(false)} />
          )}
          <MessageDialog open={message !== null} message={message ?? ''} onClose={() => setMessage(null)} />
          <TooltipLayer />
          {closePromptOpen && <UnsavedChangesDialog noteTitle={editorTitle} {...promptAnswers} />}
          {leavePrompt && !closePromptOpen && (
            <UnsavedChangesDialog
              noteTitle={editorTitle}
              onSave={() => notes.answerLeavePrompt('save')}
              onDiscard={() => notes.answerLeavePrompt('discard')}
              onCancel={() => notes.answerLeavePrompt('cancel')}
            />
          )}
        </div>
      </SettingsContext.Provider>
    </PageContext.Provider>
  );
}
