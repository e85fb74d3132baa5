// Places in the conversation window that the media and call features fill. Until they exist these draw the
// least the window needs: no stand-ins for players, cards or panels that are not built.
import type { ReactNode } from 'react';
import type { UseMutationResult } from '@tanstack/react-query';
import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant, SendMessageInput } from '@/features/messages';
import { CallMessage, CallOverlay, ParticipantPanel, type CallMessageProps, type CallType } from '@/features/calls';

export type ComposerMode = 'type' | 'handwrite';

/** What the composer and the toolbar get from the window. */
export interface ComposerContext {
  conversationId: string | undefined;
  isConversationLoading: boolean;
  currentUser: CurrentUser | null | undefined;
  contact: Participant | undefined;
  isBlocked: boolean;
  isHistoryLoading: boolean;
  isCallActive: boolean;
  /** Starts a voice or video call with the contact (the call buttons). */
  startCall: (callType: CallType) => void;
  /** The window's one send operation (text, handwriting and winks). */
  sendMessage: UseMutationResult<Message, Error, SendMessageInput, unknown>;
  setTyping: (isTyping: boolean) => Promise<void>;
  mode: ComposerMode;
  setMode: (mode: ComposerMode) => void;
  /** Opens the block confirmation. */
  onBlock: () => void;
}

/** The voice clip recorder panel, in place of the text box while open. */
export function VoiceRecorderSlot(_props: { context: ComposerContext; onClose: () => void }): ReactNode {
  return null;
}

/** The wink picker pop-up. */
export function MediaPickerSlot(_props: { context: ComposerContext; onClose: () => void }): ReactNode {
  return null;
}

/** Chooses a file and offers it to the contact. */
export function chooseFileToSend(_context: ComposerContext): void {
  // offered by the file transfer feature once it is part of the window
}

/** The player of a voice clip message. */
export function VoiceClipPlayerSlot({ duration }: { voiceClipUrl: string; duration: number; senderName: string }): ReactNode {
  return <span className="italic text-gray-500">Voice clip{duration ? ` (${duration}s)` : ''}</span>;
}

/** The card of a file transfer message. */
export function FileTransferCardSlot({ message }: { message: Message }): ReactNode {
  return <span>{message.content}</span>;
}

/** A call record: the live call card or the call line. */
export function CallMessageSlot(props: CallMessageProps): ReactNode {
  return <CallMessage {...props} />;
}

/** A participant's picture panel (the contact's at the top, the user's own at the bottom). */
export function ParticipantPanelSlot({ user, className }: { user: Participant | CurrentUser | null | undefined; className?: string }): ReactNode {
  return <ParticipantPanel user={user} className={className} />;
}

/** The centre message box of the call flows ("Call declined"). */
export function CentreMessageSlot({ message }: { message: string | null }): ReactNode {
  return <CallOverlay text={message} />;
}

/** The full-window wink player. */
export function WinkOverlaySlot(): ReactNode {
  return null;
}

/** Queues a wink to play; the wink player takes it over. */
export function enqueueWink(_wink: { id: string; url: string; type: string }): void {
  // played by the wink overlay once it is part of the window
}

/** Shakes the window after a nudge from the contact. */
export function shakeWindow(): void {
  // shaken by the nudge feature once it is part of the window
}
