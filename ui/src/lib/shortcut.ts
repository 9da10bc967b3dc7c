export function shortcutLabel(key: string, flags: { shift?: boolean; alt?: boolean } = {}): string {
  const parts = ['Ctrl'];
  if (flags.shift) parts.push('Shift');
  if (flags.alt) parts.push('Alt');
  parts.push(key);
  return parts.join('+');
}
