// Places in the conversation window that the media and call features fill. Until they exist these draw the
// least the window needs: no stand-ins for players, cards or panels that are not built.
import { memo, type ReactNode, type RefObject } from 'react';
import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant, SendOperation } from '@/features/messages';
import { CallMessage, CallOverlay, ParticipantPanel, type CallMessageProps, type CallType } from '@/features/calls';
import { shakeWindowOnce } from '@/features/nudges';
import { MediaPicker, WinkOverlay, useWinkStore } from '@/features/winks';
import { VoiceClipPlayer, VoiceClipRecorder, useSendVoiceClip } from '@/features/voice-clips';
import { SendButton } from '@/features/conversation/composer/SendButton';
import { FileNotice, FileTransferCard, offerFile, pickFile, useConversationTransfers } from '@/features/files';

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
  /** The window's send queue (text, handwriting and winks). */
  sendMessage: SendOperation;
  setTyping: (isTyping: boolean) => Promise<void>;
  mode: ComposerMode;
  setMode: (mode: ComposerMode) => void;
  /** Opens the block confirmation. */
  onBlock: () => void;
}

/** The voice clip recorder panel, in place of the text box while open. */
export function VoiceRecorderSlot({ context, onClose }: { context: ComposerContext; onClose: () => void }): ReactNode {
  const sendClip = useSendVoiceClip(context.conversationId);
  const send = async (clip: Blob, duration: number) => {
    if (!context.conversationId || !context.currentUser) return;
    await sendClip.mutateAsync({ clip, duration });
    onClose();
  };
  return <VoiceClipRecorder onSend={send} onCancel={onClose} renderSend={(onClick) => <SendButton enabled onClick={onClick} />} />;
}

/** The wink picker pop-up; `toggleRef` is the control that opens and closes it. */
export function MediaPickerSlot({
  context,
  onClose,
  toggleRef,
}: {
  context: ComposerContext;
  onClose: () => void;
  toggleRef?: RefObject<HTMLElement | null>;
}): ReactNode {
  return <MediaPicker conversationId={context.conversationId} sendMessage={context.sendMessage} onClose={onClose} toggleRef={toggleRef} />;
}

/** Chooses a file and offers it to the contact. */
export function chooseFileToSend(context: ComposerContext): void {
  void pickFile().then((file) =>
    offerFile(file, {
      conversationId: context.conversationId,
      receiverId: context.contact?.id ?? null,
      currentUserKnown: !!context.currentUser,
    }),
  );
}

/** Why a chosen file was refused. */
export function FileNoticeSlot(): ReactNode {
  return <FileNotice />;
}

/** The player of a voice clip message. */
export function VoiceClipPlayerSlot({ voiceClipUrl, duration }: { voiceClipUrl: string; duration: number; senderName: string }): ReactNode {
  return <VoiceClipPlayer voiceClipUrl={voiceClipUrl} duration={duration} />;
}

/** Keeps the records of the conversation's file cards current (one feed for all of them). */
export function useFileTransferFeed(conversationId: string | undefined): void {
  useConversationTransfers(conversationId);
}

/** The card of a file transfer message. */
export function FileTransferCardSlot({ message }: { message: Message }): ReactNode {
  return <FileTransferCard message={message} />;
}

/** A call record: the live call card or the call line. */
export function CallMessageSlot(props: CallMessageProps): ReactNode {
  return <CallMessage {...props} />;
}

/** A participant's picture panel (the contact's at the top, the user's own at the bottom); drawn again only when its user changes. */
export const ParticipantPanelSlot = memo(function ParticipantPanelSlot({
  user,
  className,
}: {
  user: Participant | CurrentUser | null | undefined;
  className?: string;
}): ReactNode {
  return <ParticipantPanel user={user} className={className} />;
});

/** The centre message box of the call flows ("Call declined"). */
export function CentreMessageSlot({ message }: { message: string | null }): ReactNode {
  return <CallOverlay text={message} />;
}

/** The full-window wink player. */
export function WinkOverlaySlot(): ReactNode {
  return <WinkOverlay />;
}

/** Queues a wink to play; the wink player takes it over. */
export function enqueueWink(wink: { id: string; url: string; type: string }): void {
  useWinkStore.getState().addWink(wink);
}

/** Shakes the window after a nudge from the contact; nudges during a shake add nothing to it. */
export function shakeWindow(): void {
  void shakeWindowOnce();
}
