import { openExternal } from '../lib/bridge';
import { helpSections } from '../lib/help';
import { supportEmail } from '../lib/pageConfig';
import { DialogFrame } from './DialogFrame';

export interface HelpDialogProps {
  open: boolean;
  /** The summon shortcut's label as `get_summon_shortcut_label` answers it. */
  summonShortcutLabel: string;
  onClose: () => void;
}

export function HelpDialog({ open, summonShortcutLabel, onClose }: HelpDialogProps) {
  if (!open) return null;
  return (
    <DialogFrame
      title="Tolvek Quarn — Help"
      boxClassName="help-dialog"
      onBackdrop={onClose}
      closeLabel="Close Help dialog"
    >
      <p className="help-intro">
        Quick reference for the Windows desktop build. Need a human?{' '}
        <button className="link-btn" onClick={() => void openExternal(`mailto:${supportEmail}`).catch(() => undefined)}>
          {supportEmail}
        </button>
      </p>
      {helpSections(summonShortcutLabel).map((section) => (
        <section key={section.title} className="help-section">
          <h4 className="help-section-title">{section.title}</h4>
          <p className="help-section-body">{section.body}</p>
        </section>
      ))}
    </DialogFrame>
  );
}
