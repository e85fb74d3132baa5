// File transfer with the backend server: offers, answers, the upload of the bytes and the download.
import { apiGet, apiPost, type ApiResponse } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { API_BASE_URL } from '@/lib/config';
import { saveThroughWebView } from '@/lib/host/downloads';
import { uploadForm } from '@/lib/upload';

/** The largest file that can be offered: 100 MiB. */
export const MAX_FILE_SIZE = 104857600;

export type TransferStatus = 'pending' | 'accepted' | 'declined' | 'expired' | 'cancelled' | 'failed' | 'completed';

export interface FileTransferRequest {
  id: string;
  status: TransferStatus | string;
  filename: string;
  fileSize?: number;
  mimeType?: string;
  senderId?: string;
  receiverId?: string | null;
  conversationId?: string;
  messageId?: string;
}

export interface InitiateInput {
  conversationId: string;
  receiverId: string | null;
  filename: string;
  fileSize: number;
  mimeType: string;
}

export const fileTransferKeys = {
  all: ['file-transfers'] as const,
  conversation: (conversationId: string) => ['file-transfers', conversationId] as const,
  /** The transfer of every file message the window reads. */
  messages: ['file-transfers', 'message'] as const,
  message: (messageId: string) => ['file-transfers', 'message', messageId] as const,
};

async function field<T>(reply: Promise<ApiResponse>, key: string | null, fallback: string): Promise<T> {
  const data = replyData(await reply, fallback);
  return (key ? (data as Record<string, unknown>)[key] : data) as T;
}

const transferPath = (transferId: string, action: string) => `/api/files/transfer/${encodeURIComponent(transferId)}/${action}`;

export const fileService = {
  initiateFileTransfer: (input: InitiateInput) =>
    field<{ transferRequest: FileTransferRequest; message: unknown }>(apiPost('/api/files/initiate', input), null, 'Failed to initiate file transfer'),
  acceptFileTransfer: (transferId: string) =>
    field<FileTransferRequest>(apiPost(transferPath(transferId, 'accept'), {}), 'transferRequest', 'Failed to accept file transfer'),
  declineFileTransfer: (transferId: string) =>
    field<FileTransferRequest>(apiPost(transferPath(transferId, 'decline'), {}), 'transferRequest', 'Failed to decline file transfer'),
  cancelFileTransfer: (transferId: string) =>
    field<FileTransferRequest>(apiPost(transferPath(transferId, 'cancel'), {}), 'transferRequest', 'Failed to cancel file transfer'),
  /** Sends the bytes of an accepted transfer; progress as loaded / total x 100; an abort ends it with "Upload cancelled". */
  uploadFile: (transferId: string, file: File, onProgress?: (percent: number) => void, signal?: AbortSignal) => {
    const form = new FormData();
    form.append('transfer_id', transferId);
    form.append('file', file, file.name);
    return uploadForm<unknown>('/api/files/upload', form, { onProgress, signal, needsData: true });
  },
  getTransferRequests: (conversationId: string) =>
    field<FileTransferRequest[]>(
      apiGet(`/api/files/conversation/${encodeURIComponent(conversationId)}/transfers`),
      'transferRequests',
      'Failed to fetch transfer requests',
    ),
  getTransferRequestByMessageId: (messageId: string) =>
    field<FileTransferRequest>(
      apiGet(`/api/files/message/${encodeURIComponent(messageId)}/transfer`),
      'transferRequest',
      'Failed to fetch transfer request',
    ),
  /**
   * Has the web view's download handling fetch a completed transfer's bytes straight from the server and save
   * them in the download folder under a name of their own (a file received earlier under the same name is
   * kept); resolves with the saved path. A link carries no Authorization header, so it names a one-use ticket
   * that the server issues to this signed-in receiver for this transfer. `onProgress` hears how far it is,
   * 0 to 100.
   */
  downloadFile: async (
    { transferId, filename }: { transferId: string; filename: string },
    onProgress?: (percent: number) => void,
  ): Promise<string> => {
    const ticket = await field<unknown>(apiPost(transferPath(transferId, 'download-ticket'), {}), 'ticket', 'Failed to download file');
    if (typeof ticket !== 'string' || ticket === '') throw new Error('Failed to download file');
    const url = `${API_BASE_URL}${transferPath(transferId, 'download')}?ticket=${encodeURIComponent(ticket)}`;
    return saveThroughWebView(url, downloadName(filename), (received, total) =>
      onProgress?.(total > 0 ? Math.min(100, (received / total) * 100) : 0),
    );
  },
};

/** A name the Downloads folder can take: the sender's name without path separators or other unsafe signs. */
export function downloadName(filename: string): string {
  // Control characters are among the unsafe signs.
  // eslint-disable-next-line no-control-regex
  const cleaned = filename.replace(/[/\\:\u0000-\u001f]/g, '_').trim();
  if (cleaned === '' || cleaned === '.' || cleaned === '..') return 'download';
  return cleaned;
}

/** The last part of a saved file's path: the name it got in its folder. */
export function savedName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** A saved file's name and the name of the folder it is in ("small (1).bin" in "Downloads"). */
export function savedPlace(path: string): { name: string; folder: string } {
  const name = savedName(path);
  const folder = savedName(path.slice(0, Math.max(0, path.length - name.length - 1)));
  return { name, folder: folder || path.slice(0, path.length - name.length) };
}

/** "0 B", "1023 B", "1.00 KB", "1.00 MB". */
export function formatFileSize(bytes: number | null | undefined): string {
  if (!bytes) return '0 B';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(2)} KB`;
  return `${(bytes / 1048576).toFixed(2)} MB`;
}

export function getFileIcon(mimeType: string | null | undefined): string {
  const type = mimeType ?? '';
  if (type.startsWith('image/gif')) return '/file-icons/gif.png';
  if (type.startsWith('image/')) return '/file-icons/image.png';
  if (type.startsWith('audio/')) return '/file-icons/audio.png';
  if (type.startsWith('text/')) return '/file-icons/text.png';
  return '/file-icons/file.png';
}

/** Why a chosen file cannot be offered, or null when it can. */
export function validateFile(file: { size: number }): string | null {
  if (file.size > MAX_FILE_SIZE) return `File size exceeds maximum allowed size of ${formatFileSize(MAX_FILE_SIZE)}`;
  if (file.size === 0) return 'File is empty';
  return null;
}

/** The chooser's input while it is open: a detached input can be collected before the choice comes back. */
let openChooser: HTMLInputElement | null = null;

/** Opens the system's file chooser for one file of any type; resolves with the chosen file (never when dismissed). */
export function pickFile(): Promise<File> {
  return new Promise((resolve) => {
    // A dismissed chooser says nothing in this engine, so its input goes when the next one opens.
    openChooser?.remove();
    const input = document.createElement('input');
    input.type = 'file';
    input.hidden = true;
    input.onchange = () => {
      const file = input.files?.[0];
      input.remove();
      if (openChooser === input) openChooser = null;
      if (file) resolve(file);
    };
    document.body.appendChild(input);
    openChooser = input;
    input.click();
  });
}
