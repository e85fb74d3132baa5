import { useEffect } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { queryClient as windowQueryClient } from '@/lib/query-client';
import { messageKeys } from '@/features/messages';
import { joinChangeFeed } from '@/lib/change-feed';
import { readAfterFeeds, refreshAfterJoin, refreshQueries } from '@/lib/query-refresh';
import { fileService, fileTransferKeys, validateFile, type FileTransferRequest, type InitiateInput } from '@/features/files/file-service';
import { handOverFile, releaseHandedOver } from '@/features/files/hand-over';
import { useFileUploadStore } from '@/features/files/upload-store';
import { showFileNotice } from '@/features/files/file-notice';

export function useInitiateFileTransfer() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: fileService.initiateFileTransfer,
    onSuccess: (data) => {
      const conversationId = (data.message as { conversationId?: string } | undefined)?.conversationId;
      if (conversationId) void queryClient.invalidateQueries({ queryKey: messageKeys.conversation(conversationId) });
    },
    onError: (error) => console.error('Failed to initiate file transfer:', error),
  });
}

function useTransferAction(action: (id: string) => Promise<unknown>, failure: string, alsoTransfers = false) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: action,
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: messageKeys.all });
      if (alsoTransfers) await queryClient.invalidateQueries({ queryKey: fileTransferKeys.all });
    },
    onError: (error) => console.error(failure, error),
  });
}

export const useAcceptFileTransfer = () => useTransferAction(fileService.acceptFileTransfer, 'Failed to accept file transfer:');
export const useDeclineFileTransfer = () => useTransferAction(fileService.declineFileTransfer, 'Failed to decline file transfer:');
export const useCancelFileTransfer = () => useTransferAction(fileService.cancelFileTransfer, 'Failed to cancel file transfer:', true);

export function useDownloadFile() {
  return useMutation({
    mutationFn: ({ onProgress, ...target }: { transferId: string; filename: string; onProgress?: (percent: number) => void }) =>
      fileService.downloadFile(target, onProgress),
    onError: (error) => console.error('Failed to download file:', error),
  });
}

/** The name of the feed of a conversation's file transfers. */
export const transfersFeedName = (conversationId: string) => `file-transfers-${conversationId}`;

type Row = Record<string, unknown>;
const rowString = (row: Row, column: string) => (typeof row[column] === 'string' ? (row[column] as string) : undefined);

/** The transfer record of a feed row (snake_case columns), as the server's replies give it; null without its ids. */
export function rowToTransfer(row: Row | null | undefined): FileTransferRequest | null {
  if (!row) return null;
  const id = rowString(row, 'id');
  const messageId = rowString(row, 'message_id');
  const status = rowString(row, 'status');
  if (!id || !messageId || !status) return null;
  const record: FileTransferRequest = { id, messageId, status, filename: rowString(row, 'filename') ?? '' };
  if (typeof row.file_size === 'number') record.fileSize = row.file_size;
  const mimeType = rowString(row, 'mime_type');
  if (mimeType) record.mimeType = mimeType;
  const senderId = rowString(row, 'sender_id');
  if (senderId) record.senderId = senderId;
  if (typeof row.receiver_id === 'string' || row.receiver_id === null) record.receiverId = row.receiver_id;
  const conversationId = rowString(row, 'conversation_id');
  if (conversationId) record.conversationId = conversationId;
  return record;
}

/**
 * The conversation window's feed of its conversation's file transfers: each change of one goes into the record
 * of its message's card as the feed brings it. A card drawn for a new offer thus has its record without a
 * request (the server sends an offer's row before its message's), and no card needs a feed of its own. A record
 * being read when its change comes is read again after that read; once the feed has (re)joined, the records read
 * before are read again, since a change made meanwhile (an acceptance) is not delivered.
 */
export function useConversationTransfers(conversationId: string | null | undefined) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!conversationId) return undefined;
    return joinChangeFeed(
      transfersFeedName(conversationId),
      [{ event: '*', table: 'file_transfer_requests', filter: `conversation_id=eq.${conversationId}` }],
      (change) => {
        const record = rowToTransfer(change.new);
        const messageId = record?.messageId ?? rowString(change.old ?? {}, 'message_id');
        if (!messageId) return;
        const key = fileTransferKeys.message(messageId);
        const query = queryClient.getQueryCache().find({ queryKey: key, exact: true });
        if (!record || query?.state.fetchStatus === 'fetching') void refreshQueries(queryClient, { queryKey: key, exact: true });
        else queryClient.setQueryData(key, record);
      },
      (joinedAt) => void refreshAfterJoin(queryClient, { queryKey: fileTransferKeys.messages }, joinedAt),
    );
  }, [queryClient, conversationId]);
}

/**
 * The transfer of a file message of `conversationId`, kept current by the conversation's feed of transfers
 * (`useConversationTransfers`, which the window joins): read only when the feed has not brought it, and then
 * once that feed has joined.
 */
export function useFileTransferByMessage(messageId: string | undefined, conversationId: string | undefined) {
  const id = messageId ?? '';
  return useQuery({
    queryKey: fileTransferKeys.message(id),
    queryFn: readAfterFeeds(conversationId ? [transfersFeedName(conversationId)] : [], () => fileService.getTransferRequestByMessageId(id)),
    enabled: id !== '',
    staleTime: Infinity,
  });
}

export interface OfferTarget {
  conversationId: string | undefined;
  /** The contact's user id in a one-to-one conversation, else null. */
  receiverId: string | null;
  currentUserKnown: boolean;
}

/**
 * Offers a chosen file: a refused file only shows why; otherwise the file (a reference to it on disk, not its
 * bytes) goes to the main window, the server records the offer, and the main window learns of it
 * ("file-transfer-initiated"). An offer that fails shows why as well.
 */
export async function offerFile(file: File, target: OfferTarget): Promise<void> {
  const refusal = validateFile(file);
  if (refusal) {
    showFileNotice(refusal);
    return;
  }
  if (!target.conversationId || !target.currentUserKnown) return;
  let handle: string | null = null;
  try {
    // The main window holds the file before the offer exists, so that an early acceptance finds it.
    handle = await handOverFile(file);
    const input: InitiateInput = {
      conversationId: target.conversationId,
      receiverId: target.receiverId,
      filename: file.name,
      fileSize: file.size,
      mimeType: file.type || 'application/octet-stream',
    };
    const { transferRequest, message } = await fileService.initiateFileTransfer(input);
    const conversationId = (message as { conversationId?: string } | undefined)?.conversationId ?? input.conversationId;
    void windowQueryClient.invalidateQueries({ queryKey: messageKeys.conversation(conversationId) });
    await useFileUploadStore.getState().emitFileTransferInitiated({ ...input, transferId: transferRequest.id, fileHandle: handle });
  } catch (error) {
    console.error('Failed to initiate file transfer:', error);
    // The sender learns why nothing was offered: the server's reason (a name it does not take), or the step that failed.
    const reason = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    showFileNotice(reason || 'Failed to initiate file transfer');
    if (handle) releaseHandedOver(handle);
  }
}
