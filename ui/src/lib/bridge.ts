// The page's only way to the core and to the framework: the internals object the shell injects
// before any page script runs. Names, arguments, answers and event payloads are typed by the shared list.
import type { CoreCommands, CoreEvents, FacilityCommands, FrameworkEvents, NoArgs } from './protocol';

export interface Commands extends CoreCommands, FacilityCommands {}
export interface Events extends CoreEvents, FrameworkEvents {}
export type CommandName = keyof Commands;
export type EventName = keyof Events;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type AnswerOf<K extends CommandName> = Commands[K]['answer'];
// A command without arguments may be called without an object.
export type ArgList<K extends CommandName> = ArgsOf<K> extends NoArgs ? [args?: NoArgs] : [args: ArgsOf<K>];

export type Unlisten = () => Promise<void>;

export interface CoreEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

interface Internals {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback?(id: number): void;
  metadata?: {
    currentWindow?: { label?: string };
    currentWebview?: { label?: string };
  };
}

interface OsInternals {
  os_type: string;
}

declare global {
  interface Window {
    __TOLVEK_INTERNALS__?: Internals;
    __TOLVEK_OS_PLUGIN_INTERNALS__?: OsInternals;
  }
}

function internals(): Internals {
  const found = window.__TOLVEK_INTERNALS__;
  if (!found) throw new Error('The desktop shell is not present');
  return found;
}

export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.__TOLVEK_INTERNALS__ !== undefined;
}

export function invokeCommand<K extends CommandName>(cmd: K, ...args: ArgList<K>): Promise<AnswerOf<K>> {
  return internals().invoke(cmd, args[0] ?? {}) as Promise<AnswerOf<K>>;
}

export async function listenEvent<E extends EventName>(
  event: E,
  handler: (event: CoreEvent<Events[E]>) => void,
): Promise<Unlisten> {
  const callbackId = registerCallback((value) => handler(value as CoreEvent<Events[E]>));
  const eventId = await invokeCommand('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: callbackId,
  });
  return async () => {
    unregisterCallback(callbackId);
    await invokeCommand('plugin:event|unlisten', { event, eventId });
  };
}

// A callback the shell can run by id: event handlers and progress channels are passed to it this way.
export function registerCallback(fn: (value: unknown) => void, once = false): number {
  return internals().transformCallback(fn, once);
}

export function unregisterCallback(id: number): void {
  internals().unregisterCallback?.(id);
}

export interface CloseRequestedEvent {
  preventDefault(): void;
}

// The window's own close request (title bar button, Alt+F4). A handler that does not prevent it lets the
// window go.
export function onCloseRequested(handler: (event: CloseRequestedEvent) => unknown): Promise<Unlisten> {
  return listenEvent('tolvek://close-requested', async () => {
    let prevented = false;
    await handler({ preventDefault: () => void (prevented = true) });
    if (!prevented) await windowFacade.destroy().catch(() => undefined);
  });
}

export function openExternal(url: string): Promise<void> {
  return invokeCommand('plugin:opener|open_url', { url }) as Promise<unknown> as Promise<void>;
}

function currentLabel(): string {
  const meta = internals().metadata;
  return meta?.currentWindow?.label ?? meta?.currentWebview?.label ?? 'main';
}

// The page's permissions grant none of these three; callers expect the refusals.
export const windowFacade = {
  get label(): string {
    return currentLabel();
  },
  setTheme(theme: 'light' | 'dark'): Promise<unknown> {
    return invokeCommand('plugin:window|set_theme', { label: currentLabel(), value: theme });
  },
  setBackgroundColor(color: string): Promise<unknown> {
    return invokeCommand('plugin:window|set_background_color', { label: currentLabel(), value: color });
  },
  destroy(): Promise<unknown> {
    return invokeCommand('plugin:window|destroy', { label: currentLabel() });
  },
};

export function isWindowsShell(): boolean {
  if (!isDesktopShell()) return false;
  try {
    const os = window.__TOLVEK_OS_PLUGIN_INTERNALS__;
    if (!os) throw new Error('no os facility');
    return os.os_type === 'windows';
  } catch {
    return false;
  }
}
