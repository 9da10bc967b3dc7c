import { DialogFrame } from './DialogFrame';

export interface UnsavedChangesDialogProps {
  noteTitle: string;
  onSave: () => unknown;
  onDiscard: () => unknown;
  onCancel: () => unknown;
}

export function UnsavedChangesDialog({ noteTitle, onSave, onDiscard, onCancel }: UnsavedChangesDialogProps) {
  return (
    <DialogFrame title="Unsaved changes" boxClassName="unsaved-dialog" onBackdrop={() => void onCancel()}>
      <p className="unsaved-question">
        Save changes to <strong className="unsaved-title">{noteTitle === '' ? 'Untitled' : noteTitle}</strong> before
        closing?
      </p>
      <div className="dialog-actions">
        <button className="action-btn" onClick={() => void onCancel()}>
          Cancel
        </button>
        <button className="action-btn discard-btn" onClick={() => void onDiscard()}>
          Discard
        </button>
        <button className="action-btn accent" onClick={() => void onSave()}>
          Save
        </button>
      </div>
    </DialogFrame>
  );
}
