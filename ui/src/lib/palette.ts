import { shortcutLabel } from './shortcut';

export interface PaletteCommand {
  id: string;
  name: string;
  desc: string;
  shortcut: string;
}

// The key texts are labels only: no key binding runs these.
export const paletteCommands: readonly PaletteCommand[] = [
  {
    id: 'format-json',
    name: 'Format JSON',
    desc: 'Prettifies and validates raw JSON in the editor',
    shortcut: shortcutLabel('F'),
  },
  {
    id: 'prettify-markdown',
    name: 'Prettify Markdown',
    desc: 'Cleans list structure and header spacing',
    shortcut: shortcutLabel('L'),
  },
  {
    id: 'copy-html',
    name: 'Copy as Raw HTML',
    desc: 'Compiles Markdown to sanitized HTML and copies',
    shortcut: shortcutLabel('H', { shift: true }),
  },
  {
    id: 'daily-note',
    name: 'Create Daily Note',
    desc: 'Creates or appends to daily journal note',
    shortcut: shortcutLabel('D'),
  },
  {
    id: 'append-daily',
    name: 'Append to Daily Note',
    desc: "Appends selected text directly to today's log",
    shortcut: shortcutLabel('D', { alt: true }),
  },
  {
    id: 'lock-vault',
    name: 'Lock / Unlock Secret Vault',
    desc: 'Toggles Kestrine secure credentials lock',
    shortcut: shortcutLabel('L', { alt: true }),
  },
  { id: 'theme-light', name: 'Switch to Light Theme', desc: 'Sets theme to a crisp white minimalist style', shortcut: '' },
  { id: 'theme-dark', name: 'Switch to Dark Theme', desc: 'Sets theme to deep obsidian neon style', shortcut: '' },
  { id: 'theme-system', name: 'Switch to System Theme', desc: 'Matches system preferences dynamically', shortcut: '' },
];

export function filterPaletteCommands(query: string): PaletteCommand[] {
  const q = query.toLowerCase();
  return paletteCommands.filter((c) => c.name.toLowerCase().includes(q) || c.desc.toLowerCase().includes(q));
}
