import { supportSection } from './pageConfig';

export interface HelpSection {
  title: string;
  body: string;
}

// The summon shortcut as the core names it ("Alt+Space", or "Alt+Space (unavailable)" when another program holds
// the key), so the help never promises a key that does nothing.
export const helpSections = (summonShortcutLabel: string): readonly HelpSection[] => [
  {
    title: 'Getting started',
    body: [
      'Tolvek Quarn is a desktop scratchpad for quick markdown notes, clipboard history, and Kestrine encrypted secrets.',
      `Press ${summonShortcutLabel} from anywhere to summon or hide the window. If the window is hidden, use the system tray icon (bottom-right taskbar) or Window menu to show it again.`,
      'Closing the window (X button) minimizes to the system tray. Use File → Exit or the tray menu to fully quit.',
    ].join('\n\n'),
  },
  {
    title: 'Notes',
    body: [
      'Scratchpad notes are ephemeral and auto-archive after 48 hours. Saved notes live in Vaults until you delete them.',
      "Ctrl+S saves the current note. If you're on a scratchpad draft, Ctrl+S promotes it to a saved note. Ctrl+N starts a new scratchpad draft.",
      'Use Edit, Split, or Preview in the toolbar to change how you work with markdown.',
      'Line numbers appear in Edit and Split modes. Toggle them with the "# Lines" button in the toolbar or View → Show Line Numbers.',
    ].join('\n\n'),
  },
  {
    title: 'Command palette & clipboard',
    body: [
      'Ctrl+P opens the command palette for JSON formatting, markdown cleanup, theme switching, and more.',
      'Ctrl+Shift+V opens the clipboard history capsule. Toggle "Filter sensitive clipboard items" in the sidebar to block likely API keys and tokens.',
    ].join('\n\n'),
  },
  {
    title: 'Kestrine secrets',
    body: [
      'Open the Secrets tab to create or unlock an AES-256-GCM vault protected by an Argon2id master password.',
      "Secret values stay in the app's core and are never sent to the interface in bulk — the UI only sees metadata until you copy or reveal a value. Lock the vault when you're done.",
    ].join('\n\n'),
  },
  {
    title: 'Data location',
    body: [
      'Notes and vault data are stored locally at %APPDATA%\\tolvek-quarn\\',
      'Back up that folder to preserve your notes and encrypted secrets.',
    ].join('\n\n'),
  },
  {
    title: 'Global shortcut',
    body: [
      `The global summon shortcut is ${summonShortcutLabel}. This may conflict with PowerToys Run or similar tools. You can customize either application's shortcut to avoid conflicts.`,
      'To change PowerToys Run: open PowerToys Settings → PowerToys Run → change Activation Shortcut.',
    ].join('\n\n'),
  },
  { title: 'Support', body: supportSection },
];
