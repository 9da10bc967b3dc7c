import type { SecretMetadata } from '../lib/commands';

// What the page knows of the vault. Secrets' names and paths are held only while it is unlocked; a revealed
// value is never part of this state (the hook holds the one shown).
export type VaultStatus =
  | { kind: 'unknown' }
  | { kind: 'new' }
  | { kind: 'locked' }
  | { kind: 'unlocked'; secrets: SecretMetadata[]; revealed: number | null };

export type VaultAction =
  | { type: 'checked'; initialized: boolean; unlocked: boolean }
  | { type: 'opened' }
  | { type: 'locked' }
  | { type: 'listed'; secrets: SecretMetadata[] }
  | { type: 'revealed'; index: number | null };

export const unknownVault: VaultStatus = { kind: 'unknown' };

export function vaultReducer(state: VaultStatus, action: VaultAction): VaultStatus {
  switch (action.type) {
    case 'checked':
      // A check while unlocked keeps the list and the shown value; the list is read again after it.
      if (action.unlocked) return state.kind === 'unlocked' ? state : { kind: 'unlocked', secrets: [], revealed: null };
      return { kind: action.initialized ? 'locked' : 'new' };
    case 'opened':
      return { kind: 'unlocked', secrets: state.kind === 'unlocked' ? state.secrets : [], revealed: null };
    case 'locked':
      return { kind: 'locked' };
    case 'listed':
      return state.kind === 'unlocked' ? { ...state, secrets: action.secrets } : state;
    case 'revealed':
      if (state.kind !== 'unlocked' || state.revealed === action.index) return state;
      return { ...state, revealed: action.index };
  }
}
