// A stand-in for the desktop shell's injected internals: the real shell and core are not part of a jsdom run.
// Its note commands keep files in memory with the naming and marker rules of the real notes folder; its vault
// and clipboard commands keep their state in memory and answer with the real core's texts.
import type { AnswerOf, ArgsOf, CommandName, EventName } from '../lib/bridge';
import type { NoteInfo } from '../lib/notes';
import type { FoundUpdate } from '../lib/protocol';
import { forgetSettingsStore } from '../lib/settings';

const marker = '<!-- ephemeral -->';

export interface FakeNoteFile {
  content: string;
  mtime: number;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

// One answer for every command the page may call, and for no other name: the shared list types the table.
type BuiltIns = { [K in CommandName]: (args: ArgsOf<K>) => AnswerOf<K> };

export interface FakeSecret {
  name: string;
  path: string;
  value: string;
}

export interface FakeShellOptions {
  os?: string;
  files?: Record<string, string>;
  settings?: Record<string, unknown>;
  prefersDark?: boolean;
  /** A vault set up with this master password (locked unless `unlocked`). */
  vaultPassword?: string;
  secrets?: FakeSecret[];
  unlocked?: boolean;
  clipboardHistory?: string[];
}

// The real core's texts (vault commands, vault session, clipboard copy).
export const coreText = {
  tooShort: 'Master password must be at least 8 characters',
  alreadyInitialized: 'Vault is already initialized',
  invalidPassword: 'Invalid password',
  locked: 'Vault is locked',
  notFound: 'Secret not found',
  emptyName: 'Secret name cannot be empty',
  emptyPath: 'Secret path cannot be empty',
  invalidPath: 'Invalid secret path',
  emptyValue: 'Secret value cannot be empty',
  copyFailed: 'Failed to copy to clipboard: ',
};

const failuresBeforeLockout = 5;
const lockoutSeconds = 30;

function sanitize(title: string): string {
  return title.replace(/[^\p{Alphabetic}\p{Nd}\p{Nl}\p{No}_-]/gu, '_');
}

function stem(filename: string): string {
  const base = filename.replace(/\.md$/, '');
  return base.startsWith('temp_') ? base.slice(5) : base.startsWith('vault_') ? base.slice(6) : base;
}

export class FakeShell {
  calls: Call[] = [];
  files = new Map<string, FakeNoteFile>();
  settings = new Map<string, unknown>();
  overrides = new Map<string, Handler>();
  private callbacks = new Map<number, (value: unknown) => void>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;
  private clock = 1_700_000_000;
  private prefersDark: boolean;
  private mediaListeners = new Set<() => void>();
  vault: { password: string | null; unlocked: boolean; secrets: FakeSecret[]; failures: number } = {
    password: null,
    unlocked: false,
    secrets: [],
    failures: 0,
  };
  clipboardHistory: { text: string; timestamp: number }[] = [];
  /** What the system clipboard holds, and whether the last copy carried the exclusion mark of a secret. */
  systemClipboard: { text: string; secret: boolean } | null = null;
  /** The updater's answer to a check: null for none. */
  availableUpdate: FoundUpdate | null = null;
  restarts = 0;

  constructor(options: FakeShellOptions = {}) {
    for (const [name, content] of Object.entries(options.files ?? {})) this.files.set(name, { content, mtime: this.tick() });
    for (const [key, value] of Object.entries(options.settings ?? {})) this.settings.set(key, value);
    this.prefersDark = options.prefersDark ?? true;
    if (options.vaultPassword !== undefined) {
      this.vault = {
        password: options.vaultPassword,
        unlocked: options.unlocked ?? false,
        secrets: [...(options.secrets ?? [])],
        failures: 0,
      };
    }
    this.clipboardHistory = (options.clipboardHistory ?? []).map((text) => ({ text, timestamp: this.tick() }));
    // The page's bridge calls these detached from the object.
    const shell = this; // eslint-disable-line @typescript-eslint/no-this-alias
    window.__TOLVEK_INTERNALS__ = {
      invoke: (cmd, args) => shell.invoke(cmd, (args ?? {}) as Record<string, unknown>),
      transformCallback: (fn) => {
        const id = shell.nextId++;
        shell.callbacks.set(id, fn);
        return id;
      },
      unregisterCallback: (id) => void shell.callbacks.delete(id),
      metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    };
    window.__TOLVEK_OS_PLUGIN_INTERNALS__ = { os_type: options.os ?? 'windows' };
    window.matchMedia = ((query: string) => ({
      media: query,
      get matches() {
        return query === '(prefers-color-scheme: dark)' && shell.prefersDark;
      },
      addEventListener: (_: string, fn: () => void) => shell.mediaListeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => shell.mediaListeners.delete(fn),
    })) as unknown as typeof window.matchMedia;
    forgetSettingsStore();
  }

  tick(): number {
    this.clock += 1;
    return this.clock;
  }

  /** Runs a channel or event callback the page registered, as the shell does. */
  runCallback(id: number, value: unknown): void {
    this.callbacks.get(id)?.(value);
  }

  callbackCount(): number {
    return this.callbacks.size;
  }

  /** Make a command answer through `handler` (throwing rejects the call with the thrown value). */
  on<K extends CommandName>(cmd: K, handler: (args: ArgsOf<K>) => unknown): void {
    this.overrides.set(cmd, handler as Handler);
  }

  /** Holds the calls of `cmd` until the returned function is called; they then answer as they would have. */
  hold<K extends CommandName>(cmd: K): () => void {
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    this.on(cmd, async (args) => {
      await released;
      return (this.builtIns[cmd] as Handler)(args);
    });
    return release;
  }

  refuse(cmd: CommandName, error: string): void {
    this.on(cmd, () => {
      throw error;
    });
  }

  callsOf<K extends CommandName>(cmd: K): ArgsOf<K>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args as ArgsOf<K>);
  }

  emit(event: EventName): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) this.callbacks.get(listener.handler)?.({ event, id, payload: null });
    }
  }

  listenerCount(event?: EventName): number {
    return [...this.listeners.values()].filter((l) => event === undefined || l.event === event).length;
  }

  setPrefersDark(dark: boolean): void {
    this.prefersDark = dark;
    for (const fn of [...this.mediaListeners]) fn();
  }

  mediaListenerCount(): number {
    return this.mediaListeners.size;
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    await Promise.resolve();
    const override = this.overrides.get(cmd);
    if (override) return override(args);
    if (!Object.hasOwn(this.builtIns, cmd)) throw `Command ${cmd} not found`;
    return (this.builtIns[cmd as CommandName] as Handler)(args);
  }

  private unlockedSecrets(): FakeSecret[] {
    if (!this.vault.unlocked) throw coreText.locked;
    return this.vault.secrets;
  }

  private secretAt(index: unknown): FakeSecret {
    const secret = this.unlockedSecrets()[index as number];
    if (!secret) throw coreText.notFound;
    return secret;
  }

  private noteInfo(filename: string): NoteInfo {
    const file = this.files.get(filename)!;
    return {
      filename,
      title: stem(filename),
      content: file.content,
      is_ephemeral: filename.startsWith('temp_') || file.content.includes(marker),
      last_modified: file.mtime,
    };
  }

  private refusedWindowCommand(cmd: CommandName): never {
    throw `${cmd.slice(7)} not allowed. Permissions associated with this command: none`;
  }

  private readonly builtIns: BuiltIns = {
    list_notes: () =>
      [...this.files.keys()].map((f) => this.noteInfo(f)).sort((a, b) => b.last_modified - a.last_modified),
    write_note: (args) => {
      const { title, isEphemeral: ephemeral } = args;
      const previous = args.previousFilename ?? null;
      const sanitized = sanitize(title);
      if (sanitized === '') throw 'Note title cannot be empty';
      const filename = `${ephemeral ? 'temp_' : 'vault_'}${sanitized}.md`;
      if (this.files.has(filename) && filename !== previous) throw `Note already exists: ${filename}`;
      let content = args.content;
      if (ephemeral && !content.includes(marker)) content = `${marker}\n${content}`;
      const mtime = this.tick();
      this.files.set(filename, { content, mtime });
      if (previous !== null && previous !== filename) this.files.delete(previous);
      return { filename, title, content, is_ephemeral: ephemeral, last_modified: mtime };
    },
    delete_note: ({ filename }) => {
      if (!this.files.delete(filename)) throw `Note does not exist: ${filename}`;
      return null;
    },
    archive_notes: () => 0,
    get_app_version_info: () => ({
      version: '1.0.0-alpha.1',
      channel: 'alpha',
      display_version: 'v1.0.0-alpha.1 (Windows)',
    }),
    get_summon_shortcut_label: () => 'Alt+Space',
    set_clipboard_filter_enabled: () => null,
    confirm_quit: () => null,
    show_main_window: () => null,
    is_vault_initialized: () => this.vault.password !== null,
    is_vault_unlocked: () => this.vault.unlocked,
    initialize_vault: ({ password }) => {
      if (new TextEncoder().encode(password).length < 8) throw coreText.tooShort;
      if (this.vault.password !== null) throw coreText.alreadyInitialized;
      this.vault = { password, unlocked: true, secrets: [], failures: 0 };
      return null;
    },
    unlock_vault: ({ password }) => {
      if (this.vault.failures >= failuresBeforeLockout) {
        throw `Too many failed attempts. Try again in ${lockoutSeconds} seconds.`;
      }
      if (password !== this.vault.password) {
        this.vault.failures += 1;
        throw coreText.invalidPassword;
      }
      this.vault.failures = 0;
      this.vault.unlocked = true;
      return null;
    },
    lock_vault: () => {
      this.vault.unlocked = false;
      return null;
    },
    list_secret_metadata: () => this.unlockedSecrets().map((s, index) => ({ index, name: s.name, path: s.path })),
    reveal_secret_value: ({ index }) => this.secretAt(index).value,
    copy_secret_to_clipboard: ({ index }) => {
      this.systemClipboard = { text: this.secretAt(index).value, secret: true };
      return null;
    },
    add_secret: ({ name, path, value }) => {
      if (path.trim() === '') throw coreText.emptyPath;
      // eslint-disable-next-line no-control-regex -- the core refuses control characters in a path
      if (/[/\\]|\.\.|[\u0000-\u001f\u007f]/.test(path)) throw coreText.invalidPath;
      const secrets = this.unlockedSecrets();
      if (name.trim() === '') throw coreText.emptyName;
      if (value === '') throw coreText.emptyValue;
      secrets.push({ name, path, value });
      return null;
    },
    delete_secret: ({ index }) => {
      this.secretAt(index);
      this.vault.secrets.splice(index, 1);
      return null;
    },
    get_clipboard_history: () => this.clipboardHistory.map((e) => ({ ...e })),
    copy_text_to_clipboard: ({ text }) => {
      this.systemClipboard = { text, secret: false };
      return null;
    },
    'plugin:updater|check': () => this.availableUpdate,
    'plugin:updater|download_and_install': ({ onEvent: channel }) => {
      this.runCallback(channel, { event: 'Started', data: { contentLength: 10 } });
      this.runCallback(channel, { event: 'Progress', data: { chunkLength: 10 } });
      this.runCallback(channel, { event: 'Finished' });
      return null;
    },
    'plugin:process|restart': () => {
      this.restarts += 1;
      return null;
    },
    'plugin:opener|open_url': () => null,
    'plugin:store|load': (args) => {
      if (args.path !== 'settings.json' || args.autoSave !== true) throw 'unexpected store options';
      return 7;
    },
    'plugin:store|get': ({ key }) => (this.settings.has(key) ? [this.settings.get(key), true] : [null, false]),
    'plugin:store|set': ({ key, value }) => {
      this.settings.set(key, value);
      return null;
    },
    'plugin:event|listen': (args) => {
      const id = this.nextId++;
      this.listeners.set(id, { event: args.event, handler: args.handler });
      return id;
    },
    'plugin:event|unlisten': ({ eventId }) => {
      this.listeners.delete(eventId);
      return null;
    },
    'plugin:window|set_theme': () => this.refusedWindowCommand('plugin:window|set_theme'),
    'plugin:window|set_background_color': () => this.refusedWindowCommand('plugin:window|set_background_color'),
    'plugin:window|destroy': () => this.refusedWindowCommand('plugin:window|destroy'),
  };
}

export function fileNames(shell: FakeShell): string[] {
  return [...shell.files.keys()].sort();
}
