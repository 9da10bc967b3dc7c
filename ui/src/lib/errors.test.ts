import { expect, test } from 'vitest';
import { errorKind } from './errors';

test.each([
  ['Note already exists: vault_A.md', 'note-exists'],
  ['Vault is locked', 'vault-locked'],
  ['Too many failed attempts. Try again in 30 seconds.', 'too-many-attempts'],
  // Near misses stay other refusals.
  ['Failed to create note: Note already exists: vault_A.md', 'other'],
  ['Vault is locked.', 'other'],
  ['Invalid password', 'other'],
  // Only the core's texts count, never an error object of the page's own.
  [new Error('Vault is locked'), 'other'],
  [null, 'other'],
])('errorKind(%j) is %s', (error, kind) => {
  expect(errorKind(error)).toBe(kind);
});
