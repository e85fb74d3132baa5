import { useEffect } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { queryClient as windowQueryClient } from '@/lib/query-client';
import { messageKeys } from '@/features/messages';
import { joinChangeFeed } from '@/lib/change-feed';
import { refreshQueries } from '@/lib/query-refresh';
import { fileService, fileTransferKeys, validateFile, type InitiateInput } from '@/features/files/file-service';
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

/**
 * The transfer of a file message, kept current by the realtime feed of its row; once the feed has joined, the
 * record is read again, since an answer given while it was joining (an acceptance) is not delivered to it.
 */
export function useFileTransferByMessage(messageId: string | undefined) {
  const queryClient = useQueryClient();
  const id = messageId ?? '';
  const query = useQuery({
    queryKey: fileTransferKeys.message(id),
    queryFn: () => fileService.getTransferRequestByMessageId(id),
    enabled: id !== '',
  });
  const transferId = query.data?.id;
  useEffect(() => {
    if (!transferId) return undefined;
    const refresh = () => void refreshQueries(queryClient, { queryKey: fileTransferKeys.message(id) });
    return joinChangeFeed(
      `file-transfer-${transferId}`,
      [{ event: '*', table: 'file_transfer_requests', filter: `id=eq.${transferId}` }],
      refresh,
      refresh,
    );
  }, [queryClient, transferId, id]);
  return query;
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
