import { useCallback, useEffect, useRef, useState } from 'react';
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

type Update<T> = T | ((previous: T) => T);

function sendFilter(enabled: boolean): void {
  void sendFilterToCore(enabled);
}

export function useSettings(isWindows: boolean) {
  const [theme, setThemeState] = useState<Theme>(themeAtStart);
  const [clipboardFilterEnabled, setFilterState] = useState(true);
  const [showLineNumbers, setLineNumbersState] = useState(false);
  const [settingsReady, setSettingsReady] = useState(false);

  // Mirrors so that the setters can compute and store the next value at once.
  const readyRef = useRef(false);
  const themeRef = useRef<Theme>(themeAtStart());
  const filterRef = useRef(true);
  const lineNumbersRef = useRef(false);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      const storedTheme = readTheme(await readSetting(settingKeys.theme));
      const filter = readFilterEnabled(await readSetting(settingKeys.clipboardFilter));
      const lineNumbers = readLineNumbers(await readSetting(settingKeys.lineNumbers));
      if (cancelled) return;
      if (storedTheme) {
        themeRef.current = storedTheme;
        setThemeState(storedTheme);
      }
      filterRef.current = filter;
      setFilterState(filter);
      if (lineNumbers !== null) {
        lineNumbersRef.current = lineNumbers;
        setLineNumbersState(lineNumbers);
      }
      readyRef.current = true;
      setSettingsReady(true);
      sendFilter(filter);
    })().catch(() => {
      // An unreadable store keeps the defaults; nothing is written back and the core keeps its own filter state.
    });
    return () => {
      cancelled = true;
    };
  }, []);

  const setTheme = useCallback((update: Update<Theme>) => {
    const next = typeof update === 'function' ? update(themeRef.current) : update;
    themeRef.current = next;
    setThemeState(next);
    if (readyRef.current) void writeSetting(settingKeys.theme, next);
  }, []);

  const setClipboardFilterEnabled = useCallback((update: Update<boolean>) => {
    const next = typeof update === 'function' ? update(filterRef.current) : update;
    filterRef.current = next;
    setFilterState(next);
    if (readyRef.current) {
      void writeSetting(settingKeys.clipboardFilter, String(next));
      sendFilter(next);
    }
  }, []);

  const setShowLineNumbers = useCallback(
    (update: Update<boolean>) => {
      const next = typeof update === 'function' ? update(lineNumbersRef.current) : update;
      lineNumbersRef.current = next;
      setLineNumbersState(next);
      if (readyRef.current && isWindows) void writeSetting(settingKeys.lineNumbers, String(next));
    },
    [isWindows],
  );

  return {
    theme,
    setTheme,
    clipboardFilterEnabled,
    setClipboardFilterEnabled,
    showLineNumbers,
    setShowLineNumbers,
    settingsReady,
  };
}
