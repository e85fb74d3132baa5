// Places in the conversation window that the media, composer and call features fill. Until they exist these
// draw the least the window needs: no stand-ins for players, cards or panels that are not built.
import type { ReactNode } from 'react';
import type { UseMutationResult } from '@tanstack/react-query';
import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant, SendMessageInput } from '@/features/messages';

/** What the composer and the toolbar get from the window. */
export interface ComposerContext {
  conversationId: string | undefined;
  isConversationLoading: boolean;
  currentUser: CurrentUser | null | undefined;
  contact: Participant | undefined;
  isBlocked: boolean;
  isHistoryLoading: boolean;
  sendMessage: UseMutationResult<Message, Error, SendMessageInput, unknown>;
  setTyping: (isTyping: boolean) => Promise<void>;
  /** Opens the block confirmation. */
  onBlock: () => void;
}

/** The round and large toolbar buttons (Invite, Send Files, Webcam, Audio, Games, block, handwriting). */
export function ToolbarButtonsSlot(_props: { context: ComposerContext }): ReactNode {
  return null;
}

/** The round-button strip of the toolbar's right part (block and handwriting). */
export function ToolbarRoundButtonsSlot({ context }: { context: ComposerContext }): ReactNode {
  if (context.isBlocked || !context.contact) return null;
  return (
    <button
      type="button"
      className="w-6 h-6 bg-no-repeat bg-center bg-contain border-0 p-0 cursor-pointer"
      style={{ backgroundImage: 'url(/toolbar/background/small-circle-button_850.png)', minWidth: 0, minHeight: 0, boxShadow: 'none' }}
      title="Block"
      aria-label="Block"
      onClick={context.onBlock}
    >
      <img src="/toolbar/small-block.png" alt="" className="w-4 h-4" draggable={false} />
    </button>
  );
}

/** The composer box under the conversation; `footerLeft` is the typing or last-received line. */
export function ComposerSlot({ footerLeft }: { context: ComposerContext; footerLeft: ReactNode }): ReactNode {
  return (
    <div className="bg-white border border-[#31497C] rounded-b" data-slot="composer">
      <div className="flex items-center justify-between px-2 py-1 text-[#31497C]">{footerLeft}</div>
    </div>
  );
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
export function CallMessageSlot({ message }: { message: Message }): ReactNode {
  return <span>{message.content}</span>;
}

/** A participant's picture panel (the contact's at the top, the user's own at the bottom). */
export function ParticipantPanelSlot(_props: { user: Participant | CurrentUser | undefined; isOwn: boolean }): ReactNode {
  return null;
}

/** The centre message box of the call flows. */
export function CentreMessageSlot(_props: { message: string | null }): ReactNode {
  return null;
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
