import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { UPLOAD_CANCELLED } from '@/lib/upload';
import { useCurrentUser } from '@/lib/auth-hooks';
import { listen, type UnlistenFn } from '@/lib/host/event';
import { revealItemInDir } from '@/lib/host/opener';
import type { Message } from '@/features/messages';
import { formatFileSize, getFileIcon, savedPlace } from '@/features/files/file-service';
import { cardView, displayState, type CardAction, type LocalUploadState } from '@/features/files/card-state';
import {
  useAcceptFileTransfer,
  useCancelFileTransfer,
  useDeclineFileTransfer,
  useDownloadFile,
  useFileTransferByMessage,
} from '@/features/files/file-hooks';
import { FILE_EVENTS, useFileUploadStore, type UploadComplete, type UploadProgress } from '@/features/files/upload-store';

const PIXEL_FONT = { fontFamily: '"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif' } as const;

function ProgressBar({ value, text }: { value: number; text: string }) {
  const width = Math.max(0, Math.min(100, value));
  return (
    <div className="relative bg-white" style={{ border: '1px solid #000', height: 14, width: 180 }} data-testid="file-progress">
      <div style={{ width: `${width}%`, height: '100%', backgroundColor: '#0078D7', transition: 'width 0.3s' }} />
      <span className="absolute inset-0 flex items-center justify-center" style={{ fontSize: 9 }}>
        {text}
      </span>
    </div>
  );
}

function ActionLabel({ action, run }: { action: CardAction; run: () => void }) {
  const onKeyDown = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.altKey && event.key.toLowerCase() === action.shortcut.toLowerCase()) {
      event.preventDefault();
      run();
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      run();
    }
  };
  return (
    <span role="button" tabIndex={0} className="cursor-pointer mr-2" onClick={run} onKeyDown={onKeyDown}>
      <span style={{ color: '#2F1AFF' }}>{action.label}</span>{' '}
      <span className="text-gray-500">(Alt+{action.shortcut})</span>
    </span>
  );
}

/** The card of a file message: the file, its transfer's state and what this side can do. */
export function FileTransferCard({ message }: { message: Message }) {
  const { data: currentUser } = useCurrentUser();
  const transfer = useFileTransferByMessage(message.id, message.conversationId || undefined);
  const record = transfer.data;
  const transferId = record?.id;
  const isSender = !!currentUser && message.senderId === currentUser.id;
  const [local, setLocal] = useState<LocalUploadState>('idle');
  const [progress, setProgress] = useState(0);
  const accept = useAcceptFileTransfer();
  const decline = useDeclineFileTransfer();
  const cancel = useCancelFileTransfer();
  const download = useDownloadFile();

  useEffect(() => {
    if (!transferId) return undefined;
    const stops: UnlistenFn[] = [];
    let gone = false;
    const keep = (p: Promise<UnlistenFn>) =>
      p.then((un) => (gone ? un() : stops.push(un))).catch((error: unknown) => console.error('Failed to listen for uploads:', error));
    keep(
      listen<UploadProgress>(FILE_EVENTS.UPLOAD_PROGRESS, (e) => {
        if (e.payload?.transferId !== transferId) return;
        setProgress(e.payload.progress);
        setLocal('uploading');
      }),
    );
    keep(
      listen<UploadComplete>(FILE_EVENTS.UPLOAD_COMPLETE, (e) => {
        if (e.payload?.transferId !== transferId) return;
        if (e.payload.success) {
          setLocal('completed');
          setProgress(100);
        } else {
          // The main window stops an upload whose transfer was cancelled: that is the cancel, not a failure.
          setLocal(e.payload.error === UPLOAD_CANCELLED ? 'cancelled' : 'failed');
        }
      }),
    );
    return () => {
      gone = true;
      stops.splice(0).forEach((un) => un());
    };
  }, [transferId]);

  const status = record?.status;
  useEffect(() => {
    if (transferId && status === 'accepted' && isSender && local === 'idle') {
      useFileUploadStore
        .getState()
        .emitFileUploadStart(transferId)
        .catch((error: unknown) => console.error('Failed to start upload:', error));
    }
  }, [transferId, status, isSender, local]);

  // An answer given before the record has loaded is carried out once it has.
  const [early, setEarly] = useState<'Accept' | 'Decline' | null>(null);
  useEffect(() => {
    if (!record || !early) return;
    setEarly(null);
    if (record.status !== 'pending') return;
    if (early === 'Accept') accept.mutate(record.id);
    else decline.mutate(record.id);
  }, [record, early, accept, decline]);

  const meta = (message.metadata?.fileTransferRequest ?? {}) as { filename?: string; size?: number; mimeType?: string };
  // Where the receiver's last Open saved the file (a name of its own when the name was taken).
  const savedPath = isSender ? undefined : download.data;
  const [saving, setSaving] = useState<number | undefined>(undefined);
  // Set from the click on: a second click before the card has drawn again finds it.
  const saveRunning = useRef(false);
  const view = cardView(displayState(record, local), isSender, progress, {
    saving,
    savedAs: savedPath ? savedPlace(savedPath) : undefined,
  });

  const run = (action: CardAction) => {
    if (!record) {
      if (action.label === 'Accept' || action.label === 'Decline') setEarly(action.label);
      return;
    }
    if (action.label === 'Accept' || action.label === 'Decline') {
      // One answer: a second press while the first is on its way changes nothing.
      if (accept.isPending || decline.isPending) return;
      (action.label === 'Accept' ? accept : decline).mutate(record.id);
    } else if (action.label === 'Cancel') cancel.mutate(record.id);
    else if (action.label === 'Show in Folder') {
      if (savedPath) revealItemInDir(savedPath).catch((error: unknown) => console.error('Failed to show the file in its folder:', error));
    } else if (!saveRunning.current) {
      // One save of the file at a time; a later Open saves another copy.
      saveRunning.current = true;
      setSaving(0);
      download.mutate(
        { transferId: record.id, filename: record.filename, onProgress: setSaving },
        {
          onSettled: () => {
            saveRunning.current = false;
            setSaving(undefined);
          },
        },
      );
    }
  };

  return (
    <div className="inline-flex flex-col gap-1 py-1" style={{ ...PIXEL_FONT, maxWidth: 320 }} data-testid="file-transfer-card">
      <div className="flex min-w-0 gap-1">
        <span className="truncate font-bold" title={meta.filename}>
          {meta.filename ?? record?.filename ?? ''}
        </span>
        <span className="shrink-0">({formatFileSize(meta.size)})</span>
      </div>
      <img src={getFileIcon(meta.mimeType)} alt="File type icon" style={{ width: 64 }} draggable={false} />
      <div className="flex flex-wrap items-center gap-1" data-testid="file-status">
        {view.progress && <ProgressBar value={view.progress.value} text={view.progress.text} />}
        {view.text && <span className="italic text-black">{view.text}</span>}
        {view.actions.map((action) => (
          <ActionLabel key={action.label} action={action} run={() => run(action)} />
        ))}
      </div>
    </div>
  );
}
