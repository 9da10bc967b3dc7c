// The core's own commands, one function each: the name, the argument keys as the core reads them and the
// answer's type live here and nowhere else. The framework's facilities (plugin:…) stay with their callers.
import { invokeCommand } from './bridge';

// The records the core answers with; field names as they travel.
export interface NoteInfo {
  filename: string;
  title: string;
  content: string;
  is_ephemeral: boolean;
  last_modified: number;
}

export interface SecretMetadata {
  index: number;
  name: string;
  path: string;
}

export interface ClipboardEntry {
  text: string;
  timestamp: number;
}

export interface AppVersionInfo {
  version: string;
  channel: string;
  display_version: string;
}

export interface WriteNoteArgs {
  title: string;
  content: string;
  isEphemeral: boolean;
  // The note's file before this write, dropped when the write gives it another name; null for a new note.
  previousFilename: string | null;
}

export interface NewSecretArgs {
  name: string;
  path: string;
  value: string;
}

// Notes.

export function listNotes(): Promise<NoteInfo[]> {
  return invokeCommand<NoteInfo[]>('list_notes');
}

// The payload is built key by key, so that a caller's wider object never adds members to the call.
export function writeNote(args: WriteNoteArgs): Promise<NoteInfo> {
  const { title, content, isEphemeral, previousFilename } = args;
  return invokeCommand<NoteInfo>('write_note', { title, content, isEphemeral, previousFilename });
}

export function deleteNote(filename: string): Promise<null> {
  return invokeCommand<null>('delete_note', { filename });
}

// Answers how many stale drafts were moved to the archive.
export function archiveNotes(): Promise<number> {
  return invokeCommand<number>('archive_notes');
}

// Vault.

export function isVaultInitialized(): Promise<boolean> {
  return invokeCommand<boolean>('is_vault_initialized');
}

export function isVaultUnlocked(): Promise<boolean> {
  return invokeCommand<boolean>('is_vault_unlocked');
}

export function initializeVault(password: string): Promise<null> {
  return invokeCommand<null>('initialize_vault', { password });
}

export function unlockVault(password: string): Promise<null> {
  return invokeCommand<null>('unlock_vault', { password });
}

export function lockVault(): Promise<null> {
  return invokeCommand<null>('lock_vault');
}

export function listSecretMetadata(): Promise<SecretMetadata[]> {
  return invokeCommand<SecretMetadata[]>('list_secret_metadata');
}

export function revealSecretValue(index: number): Promise<string> {
  return invokeCommand<string>('reveal_secret_value', { index });
}

export function copySecretToClipboard(index: number): Promise<null> {
  return invokeCommand<null>('copy_secret_to_clipboard', { index });
}

export function addSecret(args: NewSecretArgs): Promise<null> {
  const { name, path, value } = args;
  return invokeCommand<null>('add_secret', { name, path, value });
}

export function deleteSecret(index: number): Promise<null> {
  return invokeCommand<null>('delete_secret', { index });
}

// Clipboard.

export function getClipboardHistory(): Promise<ClipboardEntry[]> {
  return invokeCommand<ClipboardEntry[]>('get_clipboard_history');
}

export function copyTextToClipboard(text: string): Promise<null> {
  return invokeCommand<null>('copy_text_to_clipboard', { text });
}

export function setClipboardFilterEnabled(enabled: boolean): Promise<null> {
  return invokeCommand<null>('set_clipboard_filter_enabled', { enabled });
}

// The application and its window.

export function getSummonShortcutLabel(): Promise<string> {
  return invokeCommand<string>('get_summon_shortcut_label');
}

export function getAppVersionInfo(): Promise<AppVersionInfo> {
  return invokeCommand<AppVersionInfo>('get_app_version_info');
}

// Ends the process unless the core is already quitting; only then does the answer arrive.
export function confirmQuit(): Promise<null> {
  return invokeCommand<null>('confirm_quit');
}

export function showMainWindow(): Promise<null> {
  return invokeCommand<null>('show_main_window');
}
