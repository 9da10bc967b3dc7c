import { useCallback, useEffect, useMemo, useState } from 'react';
import { setClipboardFilterEnabled as sendFilterToCore } from '../lib/commands';
import { themeAtStart } from '../lib/earlyTheme';
import {
  readFilterEnabled,
  readLineNumbers,
  readSetting,
  readTheme,
  settingKeys,
  type Theme,
  writeSetting,
} from '../lib/settings';
import { createValue, useSelected } from '../state/store';

type Update<T> = T | ((previous: T) => T);

function sendFilter(enabled: boolean): void {
  void sendFilterToCore(enabled);
}

interface Settings {
  theme: Theme;
  clipboardFilterEnabled: boolean;
  showLineNumbers: boolean;
  // The stored values have been read: only from then on does a change get written back.
  settingsReady: boolean;
}

const defaults: Settings = { theme: 'dark', clipboardFilterEnabled: true, showLineNumbers: false, settingsReady: false };

const apply = <T,>(update: Update<T>, previous: T): T =>
  typeof update === 'function' ? (update as (previous: T) => T)(previous) : update;

export function useSettings(isWindows: boolean) {
  // The setters compute the next value from the store's newest one, so two changes in one event both count.
  const [store] = useState(() => createValue<Settings>({ ...defaults, theme: themeAtStart() }));
  const settings = useSelected(store, (state) => state);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      const storedTheme = readTheme(await readSetting(settingKeys.theme));
      const filter = readFilterEnabled(await readSetting(settingKeys.clipboardFilter));
      const lineNumbers = readLineNumbers(await readSetting(settingKeys.lineNumbers));
      if (cancelled) return;
      const shown = store.get();
      store.set({
        theme: storedTheme ?? shown.theme,
        clipboardFilterEnabled: filter,
        showLineNumbers: lineNumbers ?? shown.showLineNumbers,
        settingsReady: true,
      });
      sendFilter(filter);
    })().catch(() => {
      // An unreadable store keeps the defaults; nothing is written back and the core keeps its own filter state.
    });
    return () => {
      cancelled = true;
    };
  }, [store]);

  const setTheme = useCallback(
    (update: Update<Theme>) => {
      const shown = store.get();
      const next = apply(update, shown.theme);
      store.set({ ...shown, theme: next });
      if (shown.settingsReady) void writeSetting(settingKeys.theme, next);
    },
    [store],
  );

  const setClipboardFilterEnabled = useCallback(
    (update: Update<boolean>) => {
      const shown = store.get();
      const next = apply(update, shown.clipboardFilterEnabled);
      store.set({ ...shown, clipboardFilterEnabled: next });
      if (shown.settingsReady) {
        void writeSetting(settingKeys.clipboardFilter, String(next));
        sendFilter(next);
      }
    },
    [store],
  );

  const setShowLineNumbers = useCallback(
    (update: Update<boolean>) => {
      const shown = store.get();
      const next = apply(update, shown.showLineNumbers);
      store.set({ ...shown, showLineNumbers: next });
      if (shown.settingsReady && isWindows) void writeSetting(settingKeys.lineNumbers, String(next));
    },
    [isWindows, store],
  );

  return useMemo(
    () => ({ ...settings, setTheme, setClipboardFilterEnabled, setShowLineNumbers }),
    [settings, setTheme, setClipboardFilterEnabled, setShowLineNumbers],
  );
}

export type SettingsState = ReturnType<typeof useSettings>;
