import type { Ref } from 'react';
import type { Message, Participant } from '@/features/messages';
import { MessageItem, type CallMessageContext } from '@/features/conversation/MessageItem';

interface Props {
  rowsRef: Ref<HTMLDivElement>;
  messages: readonly Message[];
  offsets: Float64Array;
  /** The messages [start, end) are drawn; the others keep their room as padding. */
  start: number;
  end: number;
  observeRow: (element: HTMLDivElement | null) => (() => void) | undefined;
  participants: readonly Participant[];
  call?: CallMessageContext;
  onResend?: (clientMessageId: string) => void;
}

/** The drawn messages, between the room of those above and below them. */
export function MessageRows({ rowsRef, messages, offsets, start, end, observeRow, participants, call, onResend }: Props) {
  const total = offsets[messages.length]!;
  return (
    <div ref={rowsRef} style={{ paddingTop: offsets[start], paddingBottom: total - offsets[end]! }}>
      {messages.slice(start, end).map((message) => (
        <div key={message.id} ref={observeRow} data-row={message.id} style={{ display: 'flow-root' }}>
          <MessageItem message={message} participants={participants} call={call} onResend={onResend} />
        </div>
      ))}
    </div>
  );
}
