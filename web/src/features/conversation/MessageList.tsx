import { useLayoutEffect, useMemo, useRef } from 'react';
import type { Message, Participant } from '@/features/messages';
import { presenceBannerText } from '@/features/conversation/conversation-state';
import type { CallMessageContext } from '@/features/conversation/MessageItem';
import { MessageRows } from '@/features/conversation/message-list/MessageRows';
import { pictureWindow, rowOffsets, rowWindow } from '@/features/conversation/message-list/rows';
import { useAutoScroll } from '@/features/conversation/message-list/useAutoScroll';
import { useHistoryPaging } from '@/features/conversation/message-list/useHistoryPaging';
import { useKeptSelection } from '@/features/conversation/message-list/useKeptSelection';
import { useRowHeights } from '@/features/conversation/message-list/useRowHeights';
import { useScrollAnchor } from '@/features/conversation/message-list/useScrollAnchor';

export { estimatedHeight, rowOffsets, rowRange } from '@/features/conversation/message-list/rows';

export interface MessageListProps {
  messages: readonly Message[];
  participants: readonly Participant[];
  contact: Participant | undefined;
  displayName: string;
  hasNextPage: boolean;
  isFetchingNextPage: boolean;
  /** The history's first load is over. */
  historyLoaded: boolean;
  fetchNextPage: () => unknown;
  /** The list ends with the conversation's newest message (older pages only are held when not). */
  atNewest?: boolean;
  /** Newer messages than the last of the list can be fetched. */
  hasPreviousPage?: boolean;
  isFetchingPreviousPage?: boolean;
  fetchPreviousPage?: () => unknown;
  isSending: boolean;
  isLoading: boolean;
  resolveError: Error | null;
  callError: string | null;
  /** The conversation and the current user, for the call messages. */
  call?: CallMessageContext;
  /** Height of the scrolling list, as a CSS length. */
  height?: string;
  /** Sends a failed message again. */
  onResend?: (clientMessageId: string) => void;
}

/**
 * The conversation's messages, oldest first. Of a long history only the messages in and near the view are
 * drawn: the others take their measured (or, until drawn once, estimated) height as empty space, so a
 * history of any length costs the page about the same. The view keeps its place when messages come or go above it.
 */
export function MessageList(props: MessageListProps) {
  const { messages, participants, contact, displayName, hasNextPage, isFetchingNextPage, historyLoaded } = props;
  const atNewest = props.atNewest ?? true;
  const listRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const paging = useHistoryPaging(listRef, { ...props, atNewest });
  const { atBottom, scrollToEnd, viewport, viewTop, keepPlace } = useScrollAnchor({
    listRef,
    contentRef,
    rowsRef,
    atNewest,
    onScrolled: paging.fetchNewerIfNear,
  });
  const selected = useKeptSelection(listRef);
  useAutoScroll({
    listRef,
    messages,
    atNewest,
    requested: paging.requested,
    fetching: isFetchingNextPage || !!props.isFetchingPreviousPage,
    atBottom,
    scrollToEnd,
    height: props.height,
  });
  const { heights, measured, observeRow } = useRowHeights(messages);

  const offsets = useMemo(
    () => rowOffsets(messages, heights.current),
    // `measured` counts the height reports that changed the offsets
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [messages, measured],
  );
  const indexOf = useMemo(() => new Map(messages.map((message, i) => [message.id, i])), [messages]);
  const kept = [selected?.from, selected?.to].flatMap((id) => (id === undefined ? [] : (indexOf.get(id) ?? [])));
  const top = viewTop(messages, offsets, indexOf);
  const [start, end] = rowWindow({ offsets, viewHeight: viewport.height, viewTop: top, kept });
  const pictures = pictureWindow({ offsets, viewHeight: viewport.height, viewTop: top });

  // After each drawing the list keeps its place, then sees whether newer messages are due.
  useLayoutEffect(() => {
    keepPlace();
    paging.fetchNewerIfNear();
  });

  const banner = presenceBannerText(contact, displayName);

  return (
    <div
      ref={listRef}
      className="overflow-y-auto p-2 relative"
      style={{ height: props.height, overflowAnchor: 'none' }}
      data-testid="message-list"
      data-newest={atNewest ? 'true' : 'false'}
      data-oldest={messages[0]?.id}
      data-latest={messages.at(-1)?.id}
    >
      <div ref={contentRef}>
        {banner && (
          <div
            className="sticky top-0 z-10 flex items-center gap-2 p-1 mb-2 border border-black"
            style={{ backgroundColor: '#FFFDDA' }}
            data-testid="presence-banner"
          >
            <img src="/info-icon.png" alt="" style={{ width: '2.5rem', height: '2.5rem' }} draggable={false} />
            <span>{banner}</span>
          </div>
        )}
        {historyLoaded && hasNextPage && (
          <div className="text-center mb-2">
            <button
              type="button"
              className="bg-transparent border-0 p-0 font-bold cursor-pointer"
              style={{ fontSize: 11, color: '#31497C', minWidth: 0, minHeight: 0, boxShadow: 'none' }}
              onClick={paging.loadOlder}
            >
              {isFetchingNextPage ? 'Loading...' : 'Load More Messages'}
            </button>
          </div>
        )}
        <MessageRows
          rowsRef={rowsRef}
          messages={messages}
          offsets={offsets}
          start={start}
          end={end}
          pictures={pictures}
          heights={heights.current}
          observeRow={observeRow}
          participants={participants}
          call={props.call}
          onResend={props.onResend}
        />
        {props.isFetchingPreviousPage && <div className="italic text-gray-500">Loading...</div>}
        {props.isSending && <div className="italic text-gray-500">Sending...</div>}
        {props.isLoading && <div className="italic text-gray-500">Loading...</div>}
        {props.resolveError && <div className="italic text-red-600">{props.resolveError.message || 'An error occurred'}</div>}
        {props.callError && <div className="italic text-red-600">{props.callError}</div>}
      </div>
    </div>
  );
}
