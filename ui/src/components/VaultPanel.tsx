import { type CSSProperties, useState } from 'react';
import type { NewSecret, SecretMetadata, VaultState } from '../hooks/useVault';
import { useWindowedRows } from '../hooks/useWindowedRows';
import { TooltipButton } from './TooltipButton';

export const secretMask = '•••••••••••••••• (Click to Copy)';

function LockScreen({ vault }: { vault: VaultState }) {
  // The form's own: a refusal keeps the password in the field, and an opened vault takes the form away.
  const [password, setPassword] = useState('');
  const { kind } = vault.status;
  const existing = kind === 'locked';
  const submit = () => void vault.openVault(password);
  return (
    <div className="vault-lock-screen">
      <div className="vault-lock-icon">🔒</div>
      <h2 className="vault-heading">Kestrine Encrypted Secrets</h2>
      {kind === 'unknown' ? (
        <p className="vault-lock-text" role="status">
          Checking the vault…
        </p>
      ) : (
        <>
          <p className="vault-lock-text">
            {existing
              ? 'Enter your master key credentials to unlock safe data.'
              : 'Initialize a new secure AES-256 vault by setting a master key password.'}
          </p>
          <div className="vault-lock-form">
            <input
              className="vault-password-input"
              type="password"
              autoComplete="off"
              placeholder="Enter Master Password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') submit();
              }}
            />
            <button
              className="action-btn accent has-tooltip"
              data-tooltip={
                existing
                  ? 'Unlock your encrypted secrets with your master password'
                  : 'Create a new encrypted vault with a master password'
              }
              onClick={submit}
            >
              {existing ? 'Unlock Vault' : 'Initialize Vault'}
            </button>
          </div>
        </>
      )}
    </div>
  );
}

const addFields: { key: keyof NewSecret; placeholder: string; secret: boolean }[] = [
  { key: 'name', placeholder: 'Key Name (e.g. OPENAI_KEY)', secret: false },
  { key: 'path', placeholder: 'Project Mapping Path (Optional)', secret: false },
  { key: 'value', placeholder: 'Secret Value / API Token', secret: true },
];

const noSecret: NewSecret = { name: '', path: '', value: '' };

interface AddSecretFormProps {
  vault: VaultState;
  fields: NewSecret;
  setFields: (change: (fields: NewSecret) => NewSecret) => void;
  onClose: (added: boolean) => void;
}

function AddSecretForm({ vault, fields, setFields, onClose }: AddSecretFormProps) {
  return (
    <div className="vault-add-form">
      <h4 className="vault-add-title">Register Secure Credential</h4>
      <div className="vault-add-fields">
        {addFields.map((field, index) => (
          <input
            key={field.placeholder}
            // The form opens for typing: its first field takes the caret.
            autoFocus={index === 0}
            type={field.secret ? 'password' : 'text'}
            autoComplete="off"
            spellCheck={false}
            placeholder={field.placeholder}
            value={fields[field.key]}
            onChange={(e) => {
              const typed = e.target.value;
              setFields((shown) => ({ ...shown, [field.key]: typed }));
            }}
          />
        ))}
      </div>
      <div className="vault-add-actions">
        <TooltipButton
          tip="Close the add-secret form without saving"
          className="action-btn"
          onClick={() => onClose(false)}
        >
          Cancel
        </TooltipButton>
        <TooltipButton
          tip="Encrypt and store this credential in the vault"
          className="action-btn accent"
          onClick={() => void vault.addSecret(fields).then((added) => added && onClose(true))}
        >
          Save Securely
        </TooltipButton>
      </div>
    </div>
  );
}

// A row is one line of text in 13 px type with its padding and border, unless a long name wraps.
const secretRows = { rowSelector: '.vault-table tbody tr:not([aria-hidden])', gap: 0, guessedStride: 41 };

// Stands for the rows left out above or below the ones in the document.
function SpacerRow({ style }: { style: CSSProperties | null }) {
  if (!style) return null;
  return (
    <tr aria-hidden="true" style={style}>
      <td colSpan={4} style={{ padding: 0, border: 'none' }} />
    </tr>
  );
}

function Registry({ vault, secrets, revealed }: { vault: VaultState; secrets: SecretMetadata[]; revealed: number | null }) {
  // The add form's text outlives a Cancel, so that reopening the form shows it again; locking drops it.
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState(noSecret);
  const [listRef, rows] = useWindowedRows<HTMLDivElement>(secrets, secretRows);
  return (
    <div className="vault-registry">
      <div className="vault-registry-header">
        <div>
          <h2 className="vault-heading">Kestrine Credentials Registry</h2>
          <p className="vault-subtitle">Highly secure offline keys, tokens, and SSH configurations</p>
        </div>
        <div className="vault-registry-actions">
          <TooltipButton
            tip="Add an API key, token, or password to the encrypted vault"
            tipBelow
            className="action-btn"
            onClick={() => setAdding(true)}
          >
            + Add Secret Key
          </TooltipButton>
          <TooltipButton
            tip="Lock the vault and clear secrets from memory"
            tipBelow
            className="action-btn"
            onClick={() => void vault.lock()}
          >
            Lock Vault
          </TooltipButton>
        </div>
      </div>
      {adding && (
        <AddSecretForm
          vault={vault}
          fields={draft}
          setFields={setDraft}
          onClose={(added) => {
            if (added) setDraft(noSecret);
            setAdding(false);
          }}
        />
      )}
      <div className="vault-table-frame" ref={listRef} onScroll={rows.onScroll}>
        <table className="vault-table">
          <thead>
            <tr>
              <th>Secret Name</th>
              <th>Project Mapping Path</th>
              <th>Token / Key Value</th>
              <th className="vault-actions-col">Actions</th>
            </tr>
          </thead>
          <tbody>
            {secrets.length === 0 && (
              <tr>
                <td colSpan={4} className="vault-empty">
                  No secrets registered yet. Click "+ Add Secret Key" to secure your first credential!
                </td>
              </tr>
            )}
            <SpacerRow style={rows.spacerBefore} />
            {secrets.slice(rows.first, rows.last).map((secret) => {
              const shown = secret.index === revealed;
              return (
                <tr key={secret.index}>
                  <td className="vault-secret-name">{secret.name}</td>
                  <td className="vault-secret-path">{secret.path === '' ? 'Global / Unmapped' : secret.path}</td>
                  <td
                    className="key-mask has-tooltip"
                    data-tooltip="Click to copy this secret to your clipboard"
                    onClick={() => void vault.copySecret(secret.index, secret.name)}
                  >
                    {shown ? vault.revealedValue() : secretMask}
                  </td>
                  <td className="vault-row-actions">
                    <div className="vault-row-buttons">
                      <TooltipButton
                        tip={shown ? 'Hide the secret value on screen' : 'Temporarily show the secret value on screen'}
                        className="tab-btn"
                        onClick={() => void vault.toggleReveal(secret.index)}
                      >
                        {shown ? 'Hide' : 'Show'}
                      </TooltipButton>
                      <TooltipButton
                        tip="Remove this secret from the vault permanently"
                        className="tab-btn vault-delete-btn"
                        onClick={() => void vault.deleteSecret(secret.index)}
                      >
                        Delete
                      </TooltipButton>
                    </div>
                  </td>
                </tr>
              );
            })}
            <SpacerRow style={rows.spacerAfter} />
          </tbody>
        </table>
      </div>
    </div>
  );
}

export function VaultPanel({ vault }: { vault: VaultState }) {
  const { status } = vault;
  return (
    <div className="vault-panel">
      {status.kind === 'unlocked' ? (
        <Registry vault={vault} secrets={status.secrets} revealed={status.revealed} />
      ) : (
        <LockScreen vault={vault} />
      )}
    </div>
  );
}
