import { useCallback, useRef, useState } from 'react';
import {
  addSecret as addSecretToVault,
  copySecretToClipboard,
  deleteSecret as deleteSecretFromVault,
  initializeVault,
  isVaultInitialized as readVaultInitialized,
  isVaultUnlocked as readVaultUnlocked,
  listSecretMetadata,
  lockVault,
  revealSecretValue,
  type SecretMetadata,
  unlockVault,
} from '../lib/commands';
import { errorText } from '../lib/errors';
import { createStore, useSelected } from '../state/store';
import { unknownVault, vaultReducer } from '../state/vault';

export type { SecretMetadata };

export interface NewSecret {
  name: string;
  path: string;
  value: string;
}

// The vault's status, names and paths in a store; a value is held while it is shown, one at a time, outside
// any state that renders.
export function useVault(showAppMessage: (text: string) => void) {
  const [store] = useState(() => createStore(vaultReducer, unknownVault));
  const status = useSelected(store, (state) => state);
  const shownValue = useRef('');

  const showRevealed = useCallback(
    (index: number | null, value = '') => {
      // A value answered after the vault was locked is not held.
      if (index !== null && store.get().kind !== 'unlocked') return;
      shownValue.current = value;
      store.dispatch({ type: 'revealed', index });
    },
    [store],
  );
  const clearRevealedSecret = useCallback(() => showRevealed(null), [showRevealed]);

  const loadSecretMetadata = useCallback(async () => {
    let secrets: SecretMetadata[] = [];
    try {
      secrets = await listSecretMetadata();
    } catch (error) {
      console.error('Failed to load secret metadata:', error);
    }
    store.dispatch({ type: 'listed', secrets });
  }, [store]);

  const checkVaultStatus = useCallback(async () => {
    try {
      const initialized = await readVaultInitialized();
      const unlocked = await readVaultUnlocked();
      if (!unlocked) shownValue.current = '';
      store.dispatch({ type: 'checked', initialized, unlocked });
      if (unlocked) await loadSecretMetadata();
    } catch (error) {
      console.error('Failed to check vault status:', error);
    }
  }, [loadSecretMetadata, store]);

  // Set-up and unlock share their steps. Answers whether the vault opened; the form keeps the password if not.
  const openVault = useCallback(
    async (password: string): Promise<boolean> => {
      const known = store.get().kind;
      if (password === '' || known === 'unknown') return false;
      try {
        if (known === 'new') await initializeVault(password);
        else await unlockVault(password);
      } catch (error) {
        showAppMessage(known === 'new' ? `Failed to initialize: ${errorText(error)}` : errorText(error));
        return false;
      }
      shownValue.current = '';
      store.dispatch({ type: 'opened' });
      await loadSecretMetadata();
      return true;
    },
    [loadSecretMetadata, showAppMessage, store],
  );

  const lock = useCallback(async () => {
    await lockVault().catch((error) => console.error(error));
    shownValue.current = '';
    store.dispatch({ type: 'locked' });
  }, [store]);

  // Answers whether the secret was stored; the form keeps what was typed if not.
  const addSecret = useCallback(
    async (secret: NewSecret): Promise<boolean> => {
      if (secret.name === '' || secret.value === '') return false;
      try {
        await addSecretToVault(secret);
      } catch (error) {
        showAppMessage(`Failed to add secret: ${errorText(error)}`);
        return false;
      }
      clearRevealedSecret();
      await loadSecretMetadata();
      return true;
    },
    [clearRevealedSecret, loadSecretMetadata, showAppMessage],
  );

  const deleteSecret = useCallback(
    async (index: number) => {
      try {
        await deleteSecretFromVault(index);
      } catch (error) {
        showAppMessage(`Failed to delete secret: ${errorText(error)}`);
        return;
      }
      clearRevealedSecret();
      await loadSecretMetadata();
    },
    [clearRevealedSecret, loadSecretMetadata, showAppMessage],
  );

  const copySecret = useCallback(
    async (index: number, name: string) => {
      try {
        await copySecretToClipboard(index);
      } catch (error) {
        showAppMessage(`Copy failed: ${errorText(error)}`);
        return;
      }
      showAppMessage(`${name} copied to clipboard!`);
    },
    [showAppMessage],
  );

  const toggleReveal = useCallback(
    async (index: number) => {
      const state = store.get();
      if (state.kind === 'unlocked' && state.revealed === index) {
        clearRevealedSecret();
        return;
      }
      let value: string;
      try {
        value = await revealSecretValue(index);
      } catch (error) {
        showAppMessage(`Could not reveal secret: ${errorText(error)}`);
        return;
      }
      showRevealed(index, value);
    },
    [clearRevealedSecret, showAppMessage, showRevealed, store],
  );

  // Read while rendering the row it belongs to, never kept in state.
  const revealedValue = useCallback(() => shownValue.current, []);

  return {
    status,
    revealedValue,
    checkVaultStatus,
    openVault,
    lock,
    addSecret,
    deleteSecret,
    copySecret,
    toggleReveal,
  };
}

export type VaultState = ReturnType<typeof useVault>;
