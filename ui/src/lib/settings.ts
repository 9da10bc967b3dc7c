import { invokeCommand } from './bridge';

export type Theme = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const settingKeys = {
  theme: 'tolvek-theme',
  clipboardFilter: 'tolvek-clipboard-filter',
  lineNumbers: 'tolvek-line-numbers',
} as const;

let storeHandle: Promise<number> | null = null;

// One store handle per page life, opened on first use and shared by every later call.
function store(): Promise<number> {
  if (!storeHandle) {
    storeHandle = invokeCommand('plugin:store|load', { path: 'settings.json', autoSave: true, defaults: {} });
  }
  return storeHandle;
}

// Test hook: a fresh page life.
export function forgetSettingsStore(): void {
  storeHandle = null;
}

export async function readSetting(key: string): Promise<unknown> {
  const rid = await store();
  const answer = await invokeCommand('plugin:store|get', { rid, key });
  // The store answers [value, exists].
  if (Array.isArray(answer) && answer.length === 2 && typeof answer[1] === 'boolean') {
    return answer[1] ? (answer[0] ?? null) : null;
  }
  return answer ?? null;
}

export async function writeSetting(key: string, value: string): Promise<void> {
  const rid = await store();
  await invokeCommand('plugin:store|set', { rid, key, value });
}

export function resolveTheme(theme: Theme, systemPrefersDark: boolean): ResolvedTheme {
  if (theme === 'system') return systemPrefersDark ? 'dark' : 'light';
  return theme;
}

export function readTheme(value: unknown): Theme | null {
  return value === 'light' || value === 'dark' || value === 'system' ? value : null;
}

export function readFilterEnabled(value: unknown): boolean {
  return value !== 'false';
}

export function readLineNumbers(value: unknown): boolean | null {
  if (value === 'true') return true;
  if (value === 'false') return false;
  return null;
}
