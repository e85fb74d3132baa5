// The main window's upload relay: it keeps the files offered from conversation windows (references to the files
// on disk), follows each one's transfer and uploads it once accepted, so that an upload depends on no
// conversation window (one closed after its offer, or never shown again, changes nothing).
import { create } from 'zustand';
import { emit, listen, type UnlistenFn } from '@/lib/host/event';
import { joinChangeFeed } from '@/lib/change-feed';
import { fileService } from '@/features/files/file-service';
import { claimHandedOver, receiveHandedOverFiles } from '@/features/files/hand-over';

export const FILE_EVENTS = {
  TRANSFER_INITIATED: 'file-transfer-initiated',
  UPLOAD_START: 'file-upload-start',
  UPLOAD_PROGRESS: 'file-upload-progress',
  UPLOAD_COMPLETE: 'file-upload-complete',
} as const;

/** The failure of an upload whose file never reached the main window. */
export const MISSING_FILE = 'The file to upload is not in the main window';

/** How long a finished upload's entry stays. */
export const COMPLETED_ENTRY_MS = 5000;

/** "file-transfer-initiated": the offer with the handle of its file, handed over to the main window before. */
export interface FileTransferInitiated {
  transferId: string;
  conversationId: string;
  receiverId: string | null;
  filename: string;
  fileSize: number;
  mimeType: string;
  fileHandle: string;
}

export type UploadStatus = 'pending' | 'uploading' | 'completed' | 'failed';

export interface UploadEntry extends Omit<FileTransferInitiated, 'fileHandle'> {
  /** The chosen file (read from the disk by the upload); null when its hand-over did not reach this window. */
  file: File | null;
  progress: number;
  status: UploadStatus;
  error?: string;
}

export type UploadProgress = { transferId: string; progress: number };
export type UploadComplete = { transferId: string; success: true } | { transferId: string; success: false; error: string };

interface UploadState {
  uploads: Record<string, UploadEntry>;
  initialized: boolean;
  initializeMainWindow(): () => void;
  addUpload(entry: Omit<UploadEntry, 'progress' | 'status'>): void;
  updateProgress(transferId: string, progress: number): void;
  updateStatus(transferId: string, status: UploadStatus, error?: string): void;
  removeUpload(transferId: string): void;
  getUpload(transferId: string): UploadEntry | undefined;
  getAllUploads(): UploadEntry[];
  emitFileTransferInitiated(payload: FileTransferInitiated): Promise<void>;
  emitFileUploadStart(transferId: string): Promise<void>;
}

const patch = (uploads: Record<string, UploadEntry>, id: string, change: Partial<UploadEntry>) =>
  uploads[id] ? { uploads: { ...uploads, [id]: { ...uploads[id]!, ...change } } } : {};

// Uploads under way in this window, by transfer id: their abort controls.
const running = new Map<string, AbortController>();
// The transfers this window follows, by transfer id: the end of each one's watch.
const watches = new Map<string, () => void>();

function stopWatch(transferId: string) {
  watches.get(transferId)?.();
  watches.delete(transferId);
}

export const useFileUploadStore = create<UploadState>((set, get) => ({
  uploads: {},
  initialized: false,
  initializeMainWindow: () => {
    if (get().initialized) return () => undefined;
    set({ initialized: true });
    const unlisteners: UnlistenFn[] = [receiveHandedOverFiles()];
    let gone = false;
    const keep = (p: Promise<UnlistenFn>) =>
      p
        .then((un) => (gone ? un() : unlisteners.push(un)))
        .catch((error: unknown) => console.error('Failed to listen for file transfers:', error));
    keep(listen<FileTransferInitiated>(FILE_EVENTS.TRANSFER_INITIATED, (e) => onInitiated(e.payload)));
    keep(listen<{ transferId: string }>(FILE_EVENTS.UPLOAD_START, (e) => void startUpload(e.payload?.transferId)));
    return () => {
      gone = true;
      unlisteners.splice(0).forEach((un) => un());
      [...watches.keys()].forEach(stopWatch);
      set({ initialized: false });
    };
  },
  addUpload: (entry) => set((s) => ({ uploads: { ...s.uploads, [entry.transferId]: { ...entry, progress: 0, status: 'pending' } } })),
  updateProgress: (transferId, progress) => set((s) => patch(s.uploads, transferId, { progress })),
  updateStatus: (transferId, status, error) =>
    set((s) => patch(s.uploads, transferId, error === undefined ? { status } : { status, error })),
  removeUpload: (transferId) =>
    set((s) => {
      if (!s.uploads[transferId]) return {};
      const { [transferId]: _gone, ...rest } = s.uploads;
      return { uploads: rest };
    }),
  getUpload: (transferId) => get().uploads[transferId],
  getAllUploads: () => Object.values(get().uploads),
  emitFileTransferInitiated: (payload) => emit(FILE_EVENTS.TRANSFER_INITIATED, payload),
  emitFileUploadStart: (transferId) => emit(FILE_EVENTS.UPLOAD_START, { transferId }),
}));

function onInitiated(payload: FileTransferInitiated | undefined) {
  if (!payload || typeof payload.transferId !== 'string' || typeof payload.fileHandle !== 'string') return;
  const file = claimHandedOver(payload.fileHandle) ?? null;
  if (!file) console.error('No file was handed over for transfer:', payload.transferId);
  useFileUploadStore.getState().addUpload({
    transferId: payload.transferId,
    conversationId: payload.conversationId,
    receiverId: payload.receiverId ?? null,
    filename: payload.filename,
    fileSize: payload.fileSize,
    mimeType: payload.mimeType,
    file,
  });
  console.log('Main window received file transfer:', payload.filename);
  stopWatch(payload.transferId);
  watches.set(payload.transferId, watchTransfer(payload));
}

/** What the relay does when its transfer's row says `status`. */
function onTransferStatus(transferId: string, status: unknown) {
  if (status === 'accepted') {
    void startUpload(transferId);
    return;
  }
  if (status === 'pending' || typeof status !== 'string') return;
  // Any other status is the end of the transfer: a cancel stops an upload under way, and bytes that can no
  // longer go anywhere are let go.
  stopWatch(transferId);
  if (status === 'cancelled') running.get(transferId)?.abort();
  if (status === 'cancelled' || status === 'declined' || status === 'expired') useFileUploadStore.getState().removeUpload(transferId);
}

/**
 * Follows the transfer's row from the offer on: its acceptance starts the upload and its cancel stops it.
 * Once the watch has joined, the transfer is read again, since a change made while it was joining is not
 * delivered to it.
 */
function watchTransfer({ transferId, conversationId }: Pick<UploadEntry, 'transferId' | 'conversationId'>): () => void {
  let ended = false;
  const leave = joinChangeFeed(
    `file-upload-${transferId}`,
    [{ event: 'UPDATE', table: 'file_transfer_requests', filter: `id=eq.${transferId}` }],
    (change) => onTransferStatus(transferId, change.new?.status),
    () => {
      fileService
        .getTransferRequests(conversationId)
        .then((transfers) => {
          if (!ended) onTransferStatus(transferId, transfers.find((t) => t?.id === transferId)?.status);
        })
        .catch((error: unknown) => console.error('Failed to fetch transfer requests:', error));
    },
  );
  return () => {
    ended = true;
    leave();
  };
}

export async function startUpload(transferId: string | undefined): Promise<void> {
  const store = useFileUploadStore.getState();
  const entry = transferId ? store.getUpload(transferId) : undefined;
  if (!transferId || !entry) {
    console.log('Upload not found for transfer:', transferId);
    return;
  }
  // A second start while the upload runs or once it has succeeded (the sender's card shown again, an
  // acceptance heard late) changes nothing.
  if (entry.status === 'uploading' || entry.status === 'completed' || running.has(transferId)) return;
  store.updateStatus(transferId, 'uploading');
  const controller = new AbortController();
  running.set(transferId, controller);
  try {
    if (!entry.file) throw new Error(MISSING_FILE);
    await fileService.uploadFile(
      transferId,
      entry.file,
      (progress) => {
        useFileUploadStore.getState().updateProgress(transferId, progress);
        void emit(FILE_EVENTS.UPLOAD_PROGRESS, { transferId, progress } satisfies UploadProgress).catch(() => undefined);
      },
      controller.signal,
    );
    useFileUploadStore.getState().updateStatus(transferId, 'completed');
    await emit(FILE_EVENTS.UPLOAD_COMPLETE, { transferId, success: true } satisfies UploadComplete).catch(() => undefined);
    setTimeout(() => useFileUploadStore.getState().removeUpload(transferId), COMPLETED_ENTRY_MS);
  } catch (error) {
    const text = error instanceof Error && error.message ? error.message : 'Upload failed';
    useFileUploadStore.getState().updateStatus(transferId, 'failed', text);
    await emit(FILE_EVENTS.UPLOAD_COMPLETE, { transferId, success: false, error: text } satisfies UploadComplete).catch(
      () => undefined,
    );
  } finally {
    running.delete(transferId);
  }
}
