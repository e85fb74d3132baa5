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
  /** The messages [from, to) whose pictures are shown; the others keep their room. */
  pictures: readonly [number, number];
  /** The drawn heights of the messages, by id. */
  heights: ReadonlyMap<string, number>;
  observeRow: (element: HTMLDivElement | null) => (() => void) | undefined;
  participants: readonly Participant[];
  call?: CallMessageContext;
  onResend?: (clientMessageId: string) => void;
}

/** The drawn messages, between the room of those above and below them. */
export function MessageRows({ rowsRef, messages, offsets, start, end, pictures, heights, observeRow, participants, call, onResend }: Props) {
  const total = offsets[messages.length]!;
  return (
    <div ref={rowsRef} style={{ paddingTop: offsets[start], paddingBottom: total - offsets[end]! }}>
      {messages.slice(start, end).map((message, i) => {
        const index = start + i;
        const showPicture = index >= pictures[0] && index < pictures[1];
        // A row whose picture is put away keeps the height it was drawn with.
        const held = showPicture ? undefined : heights.get(message.id);
        return (
          <div key={message.id} ref={observeRow} data-row={message.id} style={{ display: 'flow-root', minHeight: held }}>
            <MessageItem message={message} participants={participants} call={call} onResend={onResend} showPicture={showPicture} />
          </div>
        );
      })}
    </div>
  );
}
