import { useEffect, useEffectEvent, type MutableRefObject } from 'react';
import { listenEvent, onCloseRequested, type Unlisten } from '../lib/bridge';
import { showMainWindow } from '../lib/commands';

export interface CloseHandlingOptions {
  isWindows: boolean;
  // Whether the editor holds an edit not yet written: pending, or refused by the core.
  hasUnsavedEdit: () => boolean;
  pendingWindowClose: MutableRefObject<boolean>;
  quittingRef: MutableRefObject<boolean>;
  setClosePromptOpen: (open: boolean) => void;
  saveNoteNow: () => Promise<unknown>;
  closeApp: (options?: { insist?: boolean }) => Promise<unknown>;
}

// Subscribed once; each request runs against the newest operations, so no request can fall into the gap
// of a renewed subscription.
export function useCloseHandling(options: CloseHandlingOptions): void {
  const latest = useEffectEvent(() => options);

  useEffect(() => {
    const promptIfPending = (): boolean => {
      const o = latest();
      if (!o.hasUnsavedEdit()) return false;
      o.pendingWindowClose.current = true;
      o.setClosePromptOpen(true);
      // The request may have come while the window is hidden (the close button hides it, tray Exit works
      // from the tray): the prompt must be seen.
      showMainWindow().catch(() => undefined);
      return true;
    };
    const closeRequest = async () => {
      if (promptIfPending()) return;
      await latest().saveNoteNow();
      await latest().closeApp();
    };
    // A quit request never waits for the user: it may be the session ending, which cannot answer a prompt,
    // and the core ends the app a few seconds later in any case. What the editor holds is written (a refused
    // edit under a free title), any open prompt goes, and the app ends. Requests while one is under way, the
    // session insisting among them, join it.
    let quitting: Promise<unknown> | null = null;
    const quitRequest = () => {
      const o = latest();
      if (o.quittingRef.current || quitting) return;
      o.pendingWindowClose.current = false;
      o.setClosePromptOpen(false);
      quitting = o.closeApp({ insist: true }).finally(() => {
        quitting = null;
      });
    };

    let live = true;
    const unlisteners: Unlisten[] = [];
    const keep = (subscribed: Promise<Unlisten>, name: string) =>
      subscribed.then(
        (unlisten) => {
          if (live) unlisteners.push(unlisten);
          else void unlisten();
        },
        (error) => console.error(`Failed to listen for ${name}:`, error),
      );
    keep(listenEvent('window-close-requested', () => void closeRequest()), 'window-close-requested');
    // isWindows never changes during the page's life.
    if (latest().isWindows) {
      keep(
        onCloseRequested((event) => {
          event.preventDefault();
          return closeRequest();
        }),
        'the close request',
      );
    }
    keep(listenEvent('app-quit-requested', () => void quitRequest()), 'app-quit-requested');
    return () => {
      live = false;
      for (const unlisten of unlisteners) void unlisten();
    };
  }, []);
}
