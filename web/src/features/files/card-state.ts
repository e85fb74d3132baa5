import type { FileTransferRequest } from '@/features/files/file-service';

/** 'cancelled': the main window stopped the upload because the transfer was cancelled (the row may say so later). */
export type LocalUploadState = 'idle' | 'uploading' | 'completed' | 'failed' | 'cancelled';
export type DisplayState = 'pending' | 'accepted' | 'uploading' | 'completed' | 'failed' | 'declined' | 'expired' | 'cancelled';

/** What the card shows, first match wins. */
export function displayState(record: Pick<FileTransferRequest, 'status'> | undefined, local: LocalUploadState): DisplayState {
  if (!record) return 'pending';
  const status = record.status;
  if (status === 'declined' || status === 'expired' || status === 'cancelled') return status;
  // An upload stopped by a cancel is the cancel, not a failure, even before the row says so.
  if (local === 'cancelled' && status !== 'completed') return 'cancelled';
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

/** The receiver's Open: how far a save under way is (0 to 100), and where the last one went. */
export interface SaveView {
  saving?: number;
  /** The saved file's name and the name of its folder. */
  savedAs?: { name: string; folder: string };
}

export function cardView(state: DisplayState, isSender: boolean, progress: number, save: SaveView = {}): CardView {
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
      // One save at a time: Open comes back when it has ended.
      if (save.saving !== undefined) return { progress: { value: save.saving, text: `Saving... ${percentText(save.saving)}` }, actions: [] };
      return save.savedAs
        ? { text: `Saved as ${save.savedAs.name} in ${save.savedAs.folder}`, actions: [OPEN, SHOW_IN_FOLDER] }
        : { actions: [OPEN] };
    default:
      return { text: `Transfer ${state}`, actions: [] };
  }
}
