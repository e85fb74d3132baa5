import { memo, type CSSProperties } from 'react';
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

/** The width and height a PNG data URL declares in its header, or null when it is not a PNG's. */
export function pngSize(dataUrl: string): { width: number; height: number } | null {
  const prefix = 'data:image/png;base64,';
  if (!dataUrl.startsWith(prefix)) return null;
  try {
    // The signature (8 bytes), the header chunk's length and type (8), then width and height (4 each).
    const head = atob(dataUrl.slice(prefix.length, prefix.length + 32));
    if (head.length < 24 || !head.startsWith('\x89PNG\r\n\x1a\n') || head.slice(12, 16) !== 'IHDR') return null;
    const word = (at: number) => ((head.charCodeAt(at) << 24) | (head.charCodeAt(at + 1) << 16) | (head.charCodeAt(at + 2) << 8) | head.charCodeAt(at + 3)) >>> 0;
    const width = word(16);
    const height = word(20);
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 ? { width, height } : null;
  } catch {
    return null;
  }
}

/** The room of a picture that is not shown (its row is out of view): nothing is decoded for it. */
function PictureRoom({ size, maxWidth }: { size: { width: number; height: number } | null; maxWidth: number | string }) {
  const style: CSSProperties = size
    ? { width: size.width, maxWidth, aspectRatio: `${size.width} / ${size.height}` }
    : { width: 200, maxWidth, height: 45 };
  return <div data-testid="picture-room" style={style} />;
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
  showPicture = true,
}: {
  message: Message;
  senderName: string;
  participants?: readonly Participant[];
  call?: CallMessageContext;
  /** Whether a picture (handwriting, wink) is drawn, or only its room kept (its row is out of view). */
  showPicture?: boolean;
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
    const size = pngSize(imageData);
    if (!showPicture) return <PictureRoom size={size} maxWidth="100%" />;
    return <img src={imageData} alt="Handwriting" width={size?.width} height={size?.height} style={{ maxWidth: '100%', height: 'auto' }} />;
  }
  if (kind === 'wink' && winkUrl) {
    if (!showPicture) return <PictureRoom size={null} maxWidth={200} />;
    return <img src={winkUrl} alt={text(metadata.winkType) ?? 'wink'} className="rounded" style={{ maxWidth: 200 }} />;
  }
  if (kind === 'system' && metadata.callId && metadata.callType) {
    return (
      <CallMessageSlot message={message} participants={participants} conversationId={call?.conversationId} currentUser={call?.currentUser} />
    );
  }
  return <MessageText message={message} />;
}

/** The mark of a message that did not leave: why, and a link that sends it again. */
export function SendFailureMark({ reason, onResend }: { reason: string; onResend?: () => void }) {
  return (
    <div className="flex items-center gap-1 pl-3 mt-0.5" style={PIXEL_FONT} data-testid="send-failure">
      <img src="/info-icon.png" alt="" style={{ width: 12, height: 12 }} draggable={false} />
      <span style={{ color: '#C00000' }}>Not sent: {reason}</span>
      {onResend && (
        <button
          type="button"
          className="bg-transparent border-0 p-0 underline cursor-pointer"
          style={{ color: '#31497C', minWidth: 0, minHeight: 0, boxShadow: 'none', ...PIXEL_FONT }}
          onClick={onResend}
        >
          Send again
        </button>
      )}
    </div>
  );
}

/** One message of the list; drawn again only when its record, the participants or the call context change. */
export const MessageItem = memo(function MessageItem({
  message,
  participants,
  call,
  onResend,
  showPicture = true,
}: {
  message: Message;
  participants: readonly Participant[];
  call?: CallMessageContext;
  /** Sends a failed message of the window's send queue again. */
  onResend?: (clientMessageId: string) => void;
  /** Whether its picture is drawn (its row is in or near the view). */
  showPicture?: boolean;
}) {
  const header = messageHeader(message, participants);
  const senderName = messageSender(message, participants)?.displayName || 'Unknown';
  const delivery = message.delivery;
  // Marked from its first failure until it is stored (also while it is being tried again).
  const failed = !!delivery && delivery.state !== 'sent' && !!delivery.error;
  return (
    <div className="mb-1" data-testid="message-item" data-message-id={message.id} data-delivery={delivery?.state}>
      {header !== null && (
        <div className="text-gray-600" style={PIXEL_FONT}>
          {header}
        </div>
      )}
      <div className="pl-3" style={failed ? { opacity: 0.6 } : undefined}>
        <MessageBody message={message} senderName={senderName} participants={participants} call={call} showPicture={showPicture} />
      </div>
      {failed && (
        <SendFailureMark
          reason={delivery.error ?? ''}
          onResend={onResend ? () => onResend(delivery.clientMessageId) : undefined}
        />
      )}
    </div>
  );
});
