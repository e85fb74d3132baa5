import type { CSSProperties } from 'react';
import { EmoticonText } from '@/features/emoticons';
import type { CurrentUser } from '@/lib/auth-hooks';
import type { Message, Participant } from '@/features/messages';
import { messageHeader, messageSender } from '@/features/conversation/conversation-state';
import { CallMessageSlot, FileTransferCardSlot, VoiceClipPlayerSlot } from '@/features/conversation/slots';
import { PIXEL_FONT_STACK } from '@/lib/fonts';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);

/** The text of a message: its emoticons drawn as pictures, in its formatting. */
export function MessageText({ message }: { message: Message }) {
  const formatting = message.metadata?.formatting as { bold?: unknown; italic?: unknown; color?: unknown } | undefined;
  const style: CSSProperties = { ...PIXEL_FONT, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' };
  if (formatting?.bold === true) style.fontWeight = 'bold';
  if (formatting?.italic === true) style.fontStyle = 'italic';
  const color = text(formatting?.color);
  if (color) style.color = color;
  return (
    <span style={style} className="select-text" data-testid="message-text">
      <EmoticonText text={message.content ?? ''} />
    </span>
  );
}

/** What a call message needs from its window: the conversation (once resolved) and the current user. */
export interface CallMessageContext {
  conversationId: string | undefined;
  currentUser: CurrentUser | null | undefined;
}

/** The body of a message, by its kind. */
export function MessageBody({
  message,
  senderName,
  participants = [],
  call,
}: {
  message: Message;
  senderName: string;
  participants?: readonly Participant[];
  call?: CallMessageContext;
}) {
  const metadata = message.metadata ?? {};
  const kind = message.messageType;
  const voiceClipUrl = text(metadata.voiceClipUrl);
  const imageData = text(metadata.imageData);
  const winkUrl = text(metadata.winkUrl);

  if (kind === 'voice' && voiceClipUrl) {
    return <VoiceClipPlayerSlot voiceClipUrl={voiceClipUrl} duration={Number(metadata.duration) || 0} senderName={senderName} />;
  }
  if (kind === 'file') return <FileTransferCardSlot message={message} />;
  if (kind === 'image' && imageData) {
    return <img src={imageData} alt="Handwriting" style={{ maxWidth: '100%', height: 'auto' }} />;
  }
  if (kind === 'wink' && winkUrl) {
    return <img src={winkUrl} alt={text(metadata.winkType) ?? 'wink'} className="rounded" style={{ maxWidth: 200 }} />;
  }
  if (kind === 'system' && metadata.callId && metadata.callType) {
    return (
      <CallMessageSlot message={message} participants={participants} conversationId={call?.conversationId} currentUser={call?.currentUser} />
    );
  }
  return <MessageText message={message} />;
}

export function MessageItem({ message, participants, call }: { message: Message; participants: readonly Participant[]; call?: CallMessageContext }) {
  const header = messageHeader(message, participants);
  const senderName = messageSender(message, participants)?.displayName || 'Unknown';
  return (
    <div className="mb-1" data-testid="message-item" data-message-id={message.id}>
      {header !== null && (
        <div className="text-gray-600" style={PIXEL_FONT}>
          {header}
        </div>
      )}
      <div className="pl-3">
        <MessageBody message={message} senderName={senderName} participants={participants} call={call} />
      </div>
    </div>
  );
}
