// A stand-in for the desktop shell's injected internals: the real shell and core are not part of a jsdom run.
// Its note commands keep files in memory with the naming and marker rules of the real notes folder; its vault
// and clipboard commands keep their state in memory and answer with the real core's texts.
import type { NoteInfo } from '../lib/notes';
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
  availableUpdate: Record<string, unknown> | null = null;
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
    const shell = this;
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
  on(cmd: string, handler: Handler): void {
    this.overrides.set(cmd, handler);
  }

  refuse(cmd: string, error: string): void {
    this.on(cmd, () => {
      throw error;
    });
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  emit(event: string): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) this.callbacks.get(listener.handler)?.({ event, id, payload: null });
    }
  }

  listenerCount(event?: string): number {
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
    return this.builtIn(cmd, args);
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

  private builtIn(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'list_notes':
        return [...this.files.keys()].map((f) => this.noteInfo(f)).sort((a, b) => b.last_modified - a.last_modified);
      case 'write_note': {
        const title = args.title as string;
        const ephemeral = args.isEphemeral as boolean;
        const previous = (args.previousFilename as string | null) ?? null;
        const sanitized = sanitize(title);
        if (sanitized === '') throw 'Note title cannot be empty';
        const filename = `${ephemeral ? 'temp_' : 'vault_'}${sanitized}.md`;
        if (this.files.has(filename) && filename !== previous) throw `Note already exists: ${filename}`;
        let content = args.content as string;
        if (ephemeral && !content.includes(marker)) content = `${marker}\n${content}`;
        const mtime = this.tick();
        this.files.set(filename, { content, mtime });
        if (previous !== null && previous !== filename) this.files.delete(previous);
        return { filename, title, content, is_ephemeral: ephemeral, last_modified: mtime };
      }
      case 'delete_note': {
        const filename = args.filename as string;
        if (!this.files.delete(filename)) throw `Note does not exist: ${filename}`;
        return null;
      }
      case 'archive_notes':
        return 0;
      case 'get_app_version_info':
        return { version: '1.0.0-alpha.1', channel: 'alpha', display_version: 'v1.0.0-alpha.1 (Windows)' };
      case 'get_summon_shortcut_label':
        return 'Alt+Space';
      case 'set_clipboard_filter_enabled':
      case 'confirm_quit':
      case 'show_main_window':
        return null;
      case 'is_vault_initialized':
        return this.vault.password !== null;
      case 'is_vault_unlocked':
        return this.vault.unlocked;
      case 'initialize_vault': {
        const password = args.password as string;
        if (new TextEncoder().encode(password).length < 8) throw coreText.tooShort;
        if (this.vault.password !== null) throw coreText.alreadyInitialized;
        this.vault = { password, unlocked: true, secrets: [], failures: 0 };
        return null;
      }
      case 'unlock_vault': {
        if (this.vault.failures >= failuresBeforeLockout) {
          throw `Too many failed attempts. Try again in ${lockoutSeconds} seconds.`;
        }
        if (args.password !== this.vault.password) {
          this.vault.failures += 1;
          throw coreText.invalidPassword;
        }
        this.vault.failures = 0;
        this.vault.unlocked = true;
        return null;
      }
      case 'lock_vault':
        this.vault.unlocked = false;
        return null;
      case 'list_secret_metadata':
        return this.unlockedSecrets().map((s, index) => ({ index, name: s.name, path: s.path }));
      case 'reveal_secret_value':
        return this.secretAt(args.index).value;
      case 'copy_secret_to_clipboard':
        this.systemClipboard = { text: this.secretAt(args.index).value, secret: true };
        return null;
      case 'add_secret': {
        const [name, path, value] = [args.name as string, args.path as string, args.value as string];
        if (path.trim() === '') throw coreText.emptyPath;
        if (/[/\\]|\.\.|[\u0000-\u001f\u007f]/.test(path)) throw coreText.invalidPath;
        const secrets = this.unlockedSecrets();
        if (name.trim() === '') throw coreText.emptyName;
        if (value === '') throw coreText.emptyValue;
        secrets.push({ name, path, value });
        return null;
      }
      case 'delete_secret': {
        this.secretAt(args.index);
        this.vault.secrets.splice(args.index as number, 1);
        return null;
      }
      case 'get_clipboard_history':
        return this.clipboardHistory.map((e) => ({ ...e }));
      case 'copy_text_to_clipboard':
        this.systemClipboard = { text: args.text as string, secret: false };
        return null;
      case 'plugin:updater|check':
        return this.availableUpdate;
      case 'plugin:updater|download_and_install': {
        const channel = args.onEvent as number;
        this.runCallback(channel, { event: 'Started', data: { contentLength: 10 } });
        this.runCallback(channel, { event: 'Progress', data: { chunkLength: 10 } });
        this.runCallback(channel, { event: 'Finished' });
        return null;
      }
      case 'plugin:process|restart':
        this.restarts += 1;
        return null;
      case 'plugin:opener|open_url':
        return null;
      case 'plugin:store|load':
        if (args.path !== 'settings.json' || args.autoSave !== true) throw 'unexpected store options';
        return 7;
      case 'plugin:store|get': {
        const key = args.key as string;
        return this.settings.has(key) ? [this.settings.get(key), true] : [null, false];
      }
      case 'plugin:store|set':
        this.settings.set(args.key as string, args.value);
        return null;
      case 'plugin:event|listen': {
        const id = this.nextId++;
        this.listeners.set(id, { event: args.event as string, handler: args.handler as number });
        return id;
      }
      case 'plugin:event|unlisten':
        this.listeners.delete(args.eventId as number);
        return null;
      default:
        if (cmd.startsWith('plugin:window|set_') || cmd === 'plugin:window|destroy') {
          throw `${cmd.slice(7)} not allowed. Permissions associated with this command: none`;
        }
        throw `Command ${cmd} not found`;
    }
  }
}

export function fileNames(shell: FakeShell): string[] {
  return [...shell.files.keys()].sort();
}
