import { useCallback, useEffect, useRef, useState } from 'react';
import { openExternal } from '../lib/bridge';
import { type AppVersionInfo, getAppVersionInfo } from '../lib/commands';
import { makerWebsite } from '../lib/pageConfig';
import { checkForUpdates, type FoundUpdate, installUpdate } from '../lib/updates';
import { DialogFrame } from './DialogFrame';

export interface AboutDialogProps {
  open: boolean;
  autoCheckUpdates?: boolean;
  onClose: () => void;
}

// Stays mounted for the page's life: the version, status and found update outlast a closing.
export function AboutDialog({ open, autoCheckUpdates = false, onClose }: AboutDialogProps) {
  const [info, setInfo] = useState<AppVersionInfo | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [update, setUpdate] = useState<FoundUpdate | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const busyRef = useRef(false);

  const runCheck = useCallback(async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setChecking(true);
    setStatus(null);
    setUpdate(null);
    const result = await checkForUpdates();
    if (result.status === 'available') setUpdate(result.update);
    setStatus(result.message);
    setChecking(false);
    busyRef.current = false;
  }, []);

  const runInstall = useCallback(async (found: FoundUpdate) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setInstalling(true);
    const result = await installUpdate(found);
    // On success the process restarts; nothing here changes.
    if (!result.ok) {
      setStatus(result.message);
      setInstalling(false);
      busyRef.current = false;
    }
  }, []);

  useEffect(() => {
    if (!open) return;
    getAppVersionInfo().then(setInfo, (error) =>
      console.error('Failed to read the version:', error),
    );
    // A check asked for with the opening starts with it, so its busy label is in the dialog's first frame.
    // eslint-disable-next-line react-hooks/set-state-in-effect -- one render more, on opening only
    if (autoCheckUpdates) void runCheck();
  }, [open, autoCheckUpdates, runCheck]);

  if (!open) return null;

  const label = checking ? 'Checking…' : installing ? 'Installing…' : update ? 'Install Update' : 'Check for Updates';
  const channelNote =
    info?.channel === 'alpha'
      ? 'Linux and Windows builds are alpha — updates ship after platform QA.'
      : 'macOS beta channel — check for updates anytime.';

  return (
    <DialogFrame
      title="About Tolvek Quarn"
      boxClassName="about-dialog"
      onBackdrop={onClose}
      closeLabel="Close About dialog"
    >
      <div className="about-content">
        <div className="about-mark" aria-hidden="true">
          ✦
        </div>
        <div className="about-name">Tolvek Quarn</div>
        <div className="about-version">{info?.display_version ?? 'v2.1 beta'}</div>
        {info && <div className="about-exact-version">{info.version}</div>}
        <p className="about-channel">{channelNote}</p>
        <button
          className="action-btn accent"
          disabled={checking || installing}
          onClick={() => void (update ? runInstall(update) : runCheck())}
        >
          {label}
        </button>
        {status && (
          <p className="about-status" role="status">
            {status}
          </p>
        )}
        <p className="about-credit">
          Built with ❤️ by{' '}
          <button className="link-btn" onClick={() => void openExternal(makerWebsite).catch(() => undefined)}>
            Tolvek Studio 🦙
          </button>
        </p>
      </div>
    </DialogFrame>
  );
}
