import type { FileTransferRequest } from '@/features/files/file-service';

export type LocalUploadState = 'idle' | 'uploading' | 'completed' | 'failed';
export type DisplayState = 'pending' | 'accepted' | 'uploading' | 'completed' | 'failed' | 'declined' | 'expired' | 'cancelled';

/** What the card shows, first match wins. */
export function displayState(record: Pick<FileTransferRequest, 'status'> | undefined, local: LocalUploadState): DisplayState {
  if (!record) return 'pending';
  const status = record.status;
  if (status === 'declined' || status === 'expired' || status === 'cancelled') return status;
  if (status === 'failed' || local === 'failed') return 'failed';
  if (status === 'completed' || local === 'completed') return 'completed';
  if (local === 'uploading') return 'uploading';
  if (status === 'accepted') return 'accepted';
  return 'pending';
}

export type CardAction = {
  label: 'Accept' | 'Decline' | 'Cancel' | 'Open' | 'Show in Folder';
  shortcut: 'W' | 'Q' | 'P' | 'F';
};

export interface CardView {
  text?: string;
  /** A progress bar with this text. */
  progress?: { value: number; text: string };
  actions: CardAction[];
}

const CANCEL: CardAction = { label: 'Cancel', shortcut: 'Q' };

/** The progress number as the card writes it. */
export const percentText = (progress: number) => `${Math.floor(Math.max(0, Math.min(100, progress)))}%`;

const OPEN: CardAction = { label: 'Open', shortcut: 'P' };
const SHOW_IN_FOLDER: CardAction = { label: 'Show in Folder', shortcut: 'F' };

/** `savedAs`: the name the receiver's last Open saved the file under in the Downloads folder. */
export function cardView(state: DisplayState, isSender: boolean, progress: number, savedAs?: string): CardView {
  switch (state) {
    case 'pending':
      return isSender
        ? { text: 'Waiting for acceptance...', actions: [CANCEL] }
        : { actions: [{ label: 'Accept', shortcut: 'W' }, { label: 'Decline', shortcut: 'Q' }] };
    case 'accepted':
      return isSender
        ? { progress: { value: 0, text: 'Preparing upload...' }, actions: [CANCEL] }
        : { progress: { value: progress, text: 'Waiting for sender...' }, actions: [CANCEL] };
    case 'uploading':
      return {
        progress: { value: progress, text: `${isSender ? 'Uploading' : 'Receiving'}... ${percentText(progress)}` },
        actions: [CANCEL],
      };
    case 'completed':
      if (isSender) return { text: 'Transfer completed', actions: [] };
      return savedAs ? { text: `Saved as ${savedAs} in Downloads`, actions: [OPEN, SHOW_IN_FOLDER] } : { actions: [OPEN] };
    default:
      return { text: `Transfer ${state}`, actions: [] };
  }
}
