export * from '@/features/messages/message-hooks';
export {
  SendQueue,
  CONNECTION_FAILURE_TEXT,
  RETRY_DELAYS_MS,
  newClientMessageId,
  type Outgoing,
  type OutgoingState,
  type Delivery,
  type SendQueueState,
} from '@/features/messages/send-queue';
export {
  useConversationMessages,
  useParticipantsRefresh,
  useGlobalMessageListener,
  GlobalMessageListener,
  handleIncomingMessage,
  incomingMessageFlow,
  NUDGE_SOUND_GAP_MS,
  NUDGE_RELAY_GAP_MS,
  handleConversationChange,
  FRAME_FALLBACK_MS,
  nameSender,
  type IncomingMessageDeps,
} from '@/features/messages/message-feeds';
export {
  TypingService,
  typingService,
  useTyping,
  extractTypingUsers,
  TYPING_TIMEOUT,
  type TypingUser,
  type PresenceState,
} from '@/features/messages/typing-service';
export { TypingIndicator, typingText, typingNames } from '@/features/messages/TypingIndicator';
export { playMessageSound, playNudgeSound } from '@/features/messages/sounds';
export { openNotificationWindow } from '@/features/messages/toast';
export { OutboxRelay, startOutboxRelay } from '@/features/messages/outbox-relay';
export { keptMessages, storeOutgoing, type StoredOutgoing } from '@/features/messages/outbox';
export { prepareConversation, prefetchRememberedHistory, onRememberedChange, rememberConversation, rememberedConversation, REMEMBERED_CONVERSATIONS_MAX } from '@/features/messages/remembered-conversation';
