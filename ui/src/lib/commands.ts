// The core's own commands, one function each. Their names, argument keys and answer types come from the shared
// list (protocol/protocol.json); the framework's facilities (plugin:…) stay with their callers.
import { type ArgsOf, invokeCommand } from './bridge';

// The records the core answers with; field names as they travel.
export type { AppVersionInfo, ClipboardEntry, NoteInfo, SecretMetadata } from './protocol';
import type { AppVersionInfo, ClipboardEntry, NoteInfo, SecretMetadata } from './protocol';

// The note's file before this write (previousFilename) is dropped when the write gives it another name; null
// for a new note.
export type WriteNoteArgs = ArgsOf<'write_note'>;
export type NewSecretArgs = ArgsOf<'add_secret'>;

// Notes.

export function listNotes(): Promise<NoteInfo[]> {
  return invokeCommand('list_notes');
}

// The payload is built key by key, so that a caller's wider object never adds members to the call.
export function writeNote(args: WriteNoteArgs): Promise<NoteInfo> {
  const { title, content, isEphemeral, previousFilename } = args;
  return invokeCommand('write_note', { title, content, isEphemeral, previousFilename });
}

export function deleteNote(filename: string): Promise<null> {
  return invokeCommand('delete_note', { filename });
}

// Answers how many stale drafts were moved to the archive.
export function archiveNotes(): Promise<number> {
  return invokeCommand('archive_notes');
}

// Vault.

export function isVaultInitialized(): Promise<boolean> {
  return invokeCommand('is_vault_initialized');
}

export function isVaultUnlocked(): Promise<boolean> {
  return invokeCommand('is_vault_unlocked');
}

export function initializeVault(password: string): Promise<null> {
  return invokeCommand('initialize_vault', { password });
}

export function unlockVault(password: string): Promise<null> {
  return invokeCommand('unlock_vault', { password });
}

export function lockVault(): Promise<null> {
  return invokeCommand('lock_vault');
}

export function listSecretMetadata(): Promise<SecretMetadata[]> {
  return invokeCommand('list_secret_metadata');
}

export function revealSecretValue(index: number): Promise<string> {
  return invokeCommand('reveal_secret_value', { index });
}

export function copySecretToClipboard(index: number): Promise<null> {
  return invokeCommand('copy_secret_to_clipboard', { index });
}

export function addSecret(args: NewSecretArgs): Promise<null> {
  const { name, path, value } = args;
  return invokeCommand('add_secret', { name, path, value });
}

export function deleteSecret(index: number): Promise<null> {
  return invokeCommand('delete_secret', { index });
}

// Clipboard.

export function getClipboardHistory(): Promise<ClipboardEntry[]> {
  return invokeCommand('get_clipboard_history');
}

export function copyTextToClipboard(text: string): Promise<null> {
  return invokeCommand('copy_text_to_clipboard', { text });
}

export function setClipboardFilterEnabled(enabled: boolean): Promise<null> {
  return invokeCommand('set_clipboard_filter_enabled', { enabled });
}

// The application and its window.

export function getSummonShortcutLabel(): Promise<string> {
  return invokeCommand('get_summon_shortcut_label');
}

export function getAppVersionInfo(): Promise<AppVersionInfo> {
  return invokeCommand('get_app_version_info');
}

// Ends the process unless the core is already quitting; only then does the answer arrive.
export function confirmQuit(): Promise<null> {
  return invokeCommand('confirm_quit');
}

export function showMainWindow(): Promise<null> {
  return invokeCommand('show_main_window');
}
