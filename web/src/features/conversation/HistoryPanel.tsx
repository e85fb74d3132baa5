import { PIXEL_FONT_STACK } from '@/lib/fonts';
import type { SendOperation } from '@/features/messages';
import { MessageList, type MessageListProps } from '@/features/conversation/MessageList';
import { SEND_REFUSAL_HEIGHT, SendRefusal } from '@/features/conversation/SendRefusal';

const PIXEL_FONT = { fontFamily: PIXEL_FONT_STACK } as const;

type ListProps = Omit<MessageListProps, 'height' | 'isSending' | 'onResend'>;

/** The "To:" box: the recipient's name over the history, and the refusal of the last send under it. */
export function HistoryPanel({ sendMessage, ...list }: ListProps & { sendMessage: SendOperation }) {
  return (
    <div className="bg-white rounded-t" style={{ border: '1px solid #31497C' }}>
      <div className="px-2 py-1" style={{ ...PIXEL_FONT, color: '#31497C', backgroundColor: '#E6ECF9' }}>
        To: <b>{list.displayName}</b>
      </div>
      <MessageList
        {...list}
        isSending={sendMessage.isPending}
        height={sendMessage.refusal ? `calc(100vh - ${306 + SEND_REFUSAL_HEIGHT}px)` : 'calc(100vh - 306px)'}
        onResend={sendMessage.resend}
      />
      <SendRefusal reason={sendMessage.refusal} onDismiss={sendMessage.dismissRefusal} />
    </div>
  );
}
