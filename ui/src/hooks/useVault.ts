import { useCallback, useRef, useState } from 'react';
import {
  addSecret,
  copySecretToClipboard,
  deleteSecret,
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

export type { SecretMetadata };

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
      setSecretMetadata(await listSecretMetadata());
    } catch (error) {
      console.error('Failed to load secret metadata:', error);
      setSecretMetadata([]);
    }
  }, []);

  const checkVaultStatus = useCallback(async () => {
    try {
      setIsVaultInitialized(await readVaultInitialized());
      const unlocked = await readVaultUnlocked();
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
    async (open: (password: string) => Promise<null>, refused: (error: unknown) => string) => {
      const password = passwordRef.current;
      if (password === '' || !statusKnownRef.current) return;
      try {
        await open(password);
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
    () => openVault(initializeVault, (error) => `Failed to initialize: ${errorText(error)}`),
    [openVault],
  );
  const handleUnlockVault = useCallback(() => openVault(unlockVault, errorText), [openVault]);

  const handleLockVault = useCallback(async () => {
    await lockVault().catch((error) => console.error(error));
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
      await addSecret({ name, path, value });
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
        await deleteSecret(index);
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
        await copySecretToClipboard(index);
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
        value = await revealSecretValue(index);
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
