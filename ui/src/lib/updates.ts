// The About dialog's update check and installation, through the shell's updater and process facilities.
import { invokeCommand, registerCallback, unregisterCallback } from './bridge';

export interface FoundUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export type UpdateCheck =
  | { status: 'available'; message: string; update: FoundUpdate }
  | { status: 'latest' | 'error'; message: string };

export type InstallResult = { ok: true } | { ok: false; message: string };

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

// The facilities refuse with texts; only a thrown error object carries a message of its own.
function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}

export async function checkForUpdates(): Promise<UpdateCheck> {
  try {
    const update = await invokeCommand('plugin:updater|check');
    if (update) return { status: 'available', message: `Version ${update.version} is available.`, update };
    return { status: 'latest', message: "You're on the latest version." };
  } catch (error) {
    return { status: 'error', message: messageOf(error, 'Could not check for updates.') };
  }
}

export async function installUpdate(
  update: FoundUpdate,
  onProgress: (event: DownloadEvent) => void = () => {},
): Promise<InstallResult> {
  const channel = registerCallback((value) => onProgress(value as DownloadEvent));
  try {
    await invokeCommand('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
    await invokeCommand('plugin:process|restart');
    return { ok: true };
  } catch (error) {
    return { ok: false, message: messageOf(error, 'Update installation failed.') };
  } finally {
    unregisterCallback(channel);
  }
}
