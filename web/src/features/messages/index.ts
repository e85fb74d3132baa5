export * from '@/features/messages/message-hooks';
export {
  useConversationMessages,
  useParticipantsRefresh,
  useGlobalMessageListener,
  GlobalMessageListener,
  handleIncomingMessage,
  handleConversationChange,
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
export { subscribeChanges, type ChangeEvent, type ChangeBinding } from '@/features/messages/realtime';
export { playMessageSound, playNudgeSound } from '@/features/messages/sounds';
export { openNotificationWindow } from '@/features/messages/toast';
