import { useCallback, useRef, useState } from 'react';
import { invokeCommand } from '../lib/bridge';
import { errorText } from '../lib/errors';

export interface SecretMetadata {
  index: number;
  name: string;
  path: string;
}

// Holds names and paths only; a value is held while it is shown, one at a time, outside the rendered state.
export function useVault(showAppMessage: (text: string) => void) {
  const [isVaultInitialized, setIsVaultInitialized] = useState(false);
  const [isVaultUnlocked, setIsVaultUnlocked] = useState(false);
  // Until the core has answered both questions the lock screen offers neither set-up nor unlock.
  const [vaultStatusKnown, setVaultStatusKnown] = useState(false);
  const [vaultPassword, setVaultPassword] = useState('');
  const [secretMetadata, setSecretMetadata] = useState<SecretMetadata[]>([]);
  const [revealedIndex, setRevealedIndex] = useState<number | null>(null);
  const revealedValueRef = useRef('');
  const [showAddSecret, setShowAddSecret] = useState(false);
  const [newSecretName, setNewSecretName] = useState('');
  const [newSecretPath, setNewSecretPath] = useState('');
  const [newSecretValue, setNewSecretValue] = useState('');
  const revealedIndexRef = useRef<number | null>(null);

  const clearRevealedSecret = useCallback(() => {
    revealedIndexRef.current = null;
    revealedValueRef.current = '';
    setRevealedIndex(null);
  }, []);

  const loadSecretMetadata = useCallback(async () => {
    try {
      setSecretMetadata(await invokeCommand<SecretMetadata[]>('list_secret_metadata'));
    } catch (error) {
      console.error('Failed to load secret metadata:', error);
      setSecretMetadata([]);
    }
  }, []);

  const checkVaultStatus = useCallback(async () => {
    try {
      setIsVaultInitialized(await invokeCommand<boolean>('is_vault_initialized'));
      const unlocked = await invokeCommand<boolean>('is_vault_unlocked');
      setIsVaultUnlocked(unlocked);
      setVaultStatusKnown(true);
      if (unlocked) await loadSecretMetadata();
    } catch (error) {
      console.error('Failed to check vault status:', error);
    }
  }, [loadSecretMetadata]);

  const passwordRef = useRef('');
  passwordRef.current = vaultPassword;
  const statusKnownRef = useRef(false);
  statusKnownRef.current = vaultStatusKnown;

  // Set-up and unlock share their steps; a refusal keeps the password in the field.
  const openVault = useCallback(
    async (command: 'initialize_vault' | 'unlock_vault', refused: (error: unknown) => string) => {
      const password = passwordRef.current;
      if (password === '' || !statusKnownRef.current) return;
      try {
        await invokeCommand(command, { password });
      } catch (error) {
        showAppMessage(refused(error));
        return;
      }
      setIsVaultInitialized(true);
      setIsVaultUnlocked(true);
      setVaultPassword('');
      clearRevealedSecret();
      await loadSecretMetadata();
    },
    [clearRevealedSecret, loadSecretMetadata, showAppMessage],
  );
  const handleInitVault = useCallback(
    () => openVault('initialize_vault', (error) => `Failed to initialize: ${errorText(error)}`),
    [openVault],
  );
  const handleUnlockVault = useCallback(() => openVault('unlock_vault', errorText), [openVault]);

  const handleLockVault = useCallback(async () => {
    await invokeCommand('lock_vault').catch((error) => console.error(error));
    setIsVaultUnlocked(false);
    setVaultPassword('');
    setSecretMetadata([]);
    clearRevealedSecret();
  }, [clearRevealedSecret]);

  const formRef = useRef({ name: '', path: '', value: '' });
  formRef.current = { name: newSecretName, path: newSecretPath, value: newSecretValue };

  const handleAddSecret = useCallback(async () => {
    const { name, path, value } = formRef.current;
    if (name === '' || value === '') return;
    try {
      await invokeCommand('add_secret', { name, path, value });
    } catch (error) {
      showAppMessage(`Failed to add secret: ${errorText(error)}`);
      return;
    }
    setNewSecretName('');
    setNewSecretPath('');
    setNewSecretValue('');
    setShowAddSecret(false);
    clearRevealedSecret();
    await loadSecretMetadata();
  }, [clearRevealedSecret, loadSecretMetadata, showAppMessage]);

  const handleDeleteSecret = useCallback(
    async (index: number) => {
      try {
        await invokeCommand('delete_secret', { index });
      } catch (error) {
        showAppMessage(`Failed to delete secret: ${errorText(error)}`);
        return;
      }
      clearRevealedSecret();
      await loadSecretMetadata();
    },
    [clearRevealedSecret, loadSecretMetadata, showAppMessage],
  );

  const handleCopySecret = useCallback(
    async (index: number, name: string) => {
      try {
        await invokeCommand('copy_secret_to_clipboard', { index });
      } catch (error) {
        showAppMessage(`Copy failed: ${errorText(error)}`);
        return;
      }
      showAppMessage(`${name} copied to clipboard!`);
    },
    [showAppMessage],
  );

  const handleToggleReveal = useCallback(
    async (index: number) => {
      if (revealedIndexRef.current === index) {
        clearRevealedSecret();
        return;
      }
      let value: string;
      try {
        value = await invokeCommand<string>('reveal_secret_value', { index });
      } catch (error) {
        showAppMessage(`Could not reveal secret: ${errorText(error)}`);
        return;
      }
      revealedValueRef.current = value;
      revealedIndexRef.current = index;
      setRevealedIndex(index);
    },
    [clearRevealedSecret, showAppMessage],
  );

  return {
    isVaultInitialized,
    isVaultUnlocked,
    vaultStatusKnown,
    vaultPassword,
    setVaultPassword,
    secretMetadata,
    revealedIndex,
    revealedValueRef,
    clearRevealedSecret,
    showAddSecret,
    setShowAddSecret,
    newSecretName,
    setNewSecretName,
    newSecretPath,
    setNewSecretPath,
    newSecretValue,
    setNewSecretValue,
    checkVaultStatus,
    loadSecretMetadata,
    handleInitVault,
    handleUnlockVault,
    handleLockVault,
    handleAddSecret,
    handleDeleteSecret,
    handleCopySecret,
    handleToggleReveal,
  };
}

export type VaultState = ReturnType<typeof useVault>;
