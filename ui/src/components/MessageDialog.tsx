import { DialogFrame } from './DialogFrame';

export interface MessageDialogProps {
  open: boolean;
  title?: string;
  message: string;
  onClose: () => void;
}

export function MessageDialog({ open, title = 'Tolvek Quarn', message, onClose }: MessageDialogProps) {
  if (!open) return null;
  return (
    <DialogFrame title={title} boxClassName="app-message-dialog" role="alertdialog" onBackdrop={onClose}>
      <p className="app-message-text">{message}</p>
      <div className="dialog-actions">
        <button className="action-btn accent" onClick={onClose}>
          OK
        </button>
      </div>
    </DialogFrame>
  );
}
