import { useEffect, useLayoutEffect, useRef } from 'react';
import type { Message, Participant } from '@/features/messages';
import { presenceBannerText, shouldScrollToBottom } from '@/features/conversation/conversation-state';
import { MessageItem, type CallMessageContext } from '@/features/conversation/MessageItem';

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

const RESCROLL_DELAY = 200;
/** How far from its end a list still counts as showing its newest message (px). */
const NEAR_BOTTOM = 48;
/** Within this many pixels of the end the list counts as scrolled to the bottom. */
const BOTTOM_SLACK_PX = 8;

const isAtBottom = (list: HTMLElement) => list.scrollHeight - list.scrollTop - list.clientHeight <= BOTTOM_SLACK_PX;

export function MessageList(props: MessageListProps) {
  const { messages, participants, contact, displayName, hasNextPage, isFetchingNextPage, historyLoaded } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const previousCount = useRef(0);
  const previousNewest = useRef<string | undefined>(undefined);
  const loadingOlder = useRef(false);
  // Whether the user is at the bottom of the list: then it stays there while its content grows (a picture
  // that loads, the presence banner), not only when a message comes.
  const atBottom = useRef(true);

  useEffect(() => {
    const list = listRef.current;
    const content = contentRef.current;
    if (!list || !content || typeof ResizeObserver === 'undefined') return undefined;
    const onScroll = () => {
      atBottom.current = isAtBottom(list);
    };
    const follow = new ResizeObserver(() => {
      if (atBottom.current) list.scrollTop = list.scrollHeight;
    });
    list.addEventListener('scroll', onScroll, { passive: true });
    follow.observe(content);
    follow.observe(list);
    return () => {
      list.removeEventListener('scroll', onScroll);
      follow.disconnect();
    };
  }, []);

  useEffect(() => {
    const list = listRef.current;
    if (!list || messages.length === 0) return undefined;
    const count = messages.length;
    const newest = messages[count - 1]?.id;
    const scroll = shouldScrollToBottom(previousCount.current, count, loadingOlder.current, newest !== previousNewest.current);
    // Older messages came in above: the list keeps its place instead of following its growth.
    if (loadingOlder.current && count !== previousCount.current) atBottom.current = false;
    previousCount.current = count;
    previousNewest.current = newest;
    loadingOlder.current = false;
    if (!scroll) return undefined;
    atBottom.current = true;
    list.scrollTop = list.scrollHeight;
    // once more for pictures that were still loading
    const timer = setTimeout(() => {
      if (listRef.current) listRef.current.scrollTop = listRef.current.scrollHeight;
    }, RESCROLL_DELAY);
    return () => clearTimeout(timer);
  }, [messages]);

  // A list that gives up room (a line shows under it) keeps its newest message in sight when it showed it.
  const shownHeight = useRef(props.height);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || shownHeight.current === props.height) return;
    shownHeight.current = props.height;
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM) list.scrollTop = list.scrollHeight;
  }, [props.height]);

  const loadOlder = () => {
    if (isFetchingNextPage) return;
    loadingOlder.current = true;
    void props.fetchNextPage();
  };

  const banner = presenceBannerText(contact, displayName);

  return (
    <div ref={listRef} className="overflow-y-auto p-2 relative" style={{ height: props.height }} data-testid="message-list">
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
              onClick={loadOlder}
            >
              {isFetchingNextPage ? 'Loading...' : 'Load More Messages'}
            </button>
          </div>
        )}
        {messages.map((message) => (
          <MessageItem key={message.id} message={message} participants={participants} call={props.call} onResend={props.onResend} />
        ))}
        {props.isSending && <div className="italic text-gray-500">Sending...</div>}
        {props.isLoading && <div className="italic text-gray-500">Loading...</div>}
        {props.resolveError && <div className="italic text-red-600">{props.resolveError.message || 'An error occurred'}</div>}
        {props.callError && <div className="italic text-red-600">{props.callError}</div>}
      </div>
    </div>
  );
}
