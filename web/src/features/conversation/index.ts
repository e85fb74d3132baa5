export { ConversationWindow } from '@/features/conversation/ConversationWindow';
export { MessageList, rowOffsets, rowRange, estimatedHeight, type MessageListProps } from '@/features/conversation/MessageList';
export { MessageItem, MessageBody, MessageText } from '@/features/conversation/MessageItem';
export * from '@/features/conversation/conversation-state';
export { useBlockDialog, blockDialogUrl, BLOCK_CONFIRM_EVENT, BLOCK_DIALOG_OPENED_EVENT } from '@/features/conversation/block-dialog';
export type { ComposerContext } from '@/features/conversation/slots';
