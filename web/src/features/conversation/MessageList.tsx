import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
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

const RESCROLL_DELAY = 200;
/** How far from its end a list still counts as showing its newest message (px). */
const NEAR_BOTTOM = 48;
/** Within this many pixels of the end the list counts as scrolled to the bottom. */
const BOTTOM_SLACK_PX = 8;
/** Messages this far above and below the view are drawn too, so a scroll shows drawn ones at once (px). */
const OVERSCAN_PX = 600;
/** When the end of the list comes this close to the view and newer messages exist, they are fetched (px). */
const NEWER_PAGE_MARGIN_PX = 400;
/** A history up to this long is drawn whole; a longer one only near the view. */
const ALL_ROWS_UP_TO = 150;
/** How many of the newest messages are drawn while the list has no size yet. */
const UNSIZED_ROWS = 50;
/** A selection keeps the messages it spans drawn while they are scrolled away, up to this many. */
const MAX_SELECTED_ROWS = 1000;

const isAtBottom = (list: HTMLElement) => list.scrollHeight - list.scrollTop - list.clientHeight <= BOTTOM_SLACK_PX;

/** The height a message is taken to have until it has been drawn once (px). */
export function estimatedHeight(message: Message): number {
  switch (message.messageType) {
    case 'image':
      return 160;
    case 'wink':
      return 140;
    case 'file':
      return 90;
    case 'voice':
      return 56;
    case 'system':
      return 28;
    default:
      return 36;
  }
}

/** The top of each message in the list, and the whole height as the last entry (px). */
export function rowOffsets(messages: readonly Message[], heights: ReadonlyMap<string, number>): Float64Array {
  const offsets = new Float64Array(messages.length + 1);
  for (let i = 0; i < messages.length; i += 1) {
    const message = messages[i]!;
    offsets[i + 1] = offsets[i]! + (heights.get(message.id) ?? estimatedHeight(message));
  }
  return offsets;
}

/** The messages [start, end) that meet the band from `top` to `bottom` (px from the list's first message). */
export function rowRange(offsets: Float64Array, top: number, bottom: number): [number, number] {
  const count = offsets.length - 1;
  // first row whose bottom is below `top`
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! > top) hi = mid;
    else lo = mid + 1;
  }
  const start = lo;
  // first row whose top is at or below `bottom`
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! >= bottom) hi = mid;
    else lo = mid + 1;
  }
  return [start, Math.max(start, lo)];
}

const rowOf = (node: Node | null, list: HTMLElement): string | undefined => {
  const element = node instanceof Element ? node : node?.parentElement;
  const row = element?.closest<HTMLElement>('[data-row]');
  return row && list.contains(row) ? row.dataset.row : undefined;
};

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
  const previousCount = useRef(0);
  const previousNewest = useRef<string | undefined>(undefined);
  const previousAtNewest = useRef(atNewest);
  // Set when the user asks for a page of older (or, scrolling down, newer) messages; the list then keeps
  // its place instead of going to the bottom.
  const loadingOlder = useRef(false);
  // Whether the user is at the bottom of the list: then it stays there while its content grows (a picture
  // that loads, the presence banner), not only when a message comes.
  const atBottom = useRef(true);
  // The scroll position as last seen or set here: a scroll event below it was the user going up.
  const lastTop = useRef(0);
  const scrollToEnd = useCallback((list: HTMLElement) => {
    list.scrollTop = list.scrollHeight;
    lastTop.current = list.scrollTop;
  }, []);
  // The first message in view and how far its top is below the list's top: kept there across redraws.
  const anchor = useRef<{ id: string; delta: number } | null>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, remeasure] = useReducer((n: number) => n + 1, 0);
  const [viewport, setViewport] = useState({ top: 0, height: 0, bottom: true });
  const [selected, setSelected] = useState<{ from?: string; to?: string } | null>(null);

  const latest = useRef(props);
  latest.current = props;
  const atNewestRef = useRef(atNewest);
  atNewestRef.current = atNewest;

  // Drawn messages report their heights; a change redraws the list with the new offsets.
  const rowObserver = useRef<ResizeObserver | null>(null);
  const observer = useCallback(() => {
    if (!rowObserver.current && typeof ResizeObserver !== 'undefined') {
      rowObserver.current = new ResizeObserver((entries) => {
        let changed = false;
        for (const entry of entries) {
          const target = entry.target as HTMLElement;
          const id = target.dataset.row;
          const height = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
          if (!id || !(height > 0) || heights.current.get(id) === height) continue;
          heights.current.set(id, height);
          changed = true;
        }
        if (changed) remeasure();
      });
    }
    return rowObserver.current;
  }, []);
  const observeRow = useCallback(
    (element: HTMLDivElement | null) => {
      if (!element) return undefined;
      observer()?.observe(element);
      return () => rowObserver.current?.unobserve(element);
    },
    [observer],
  );
  useEffect(
    () => () => {
      rowObserver.current?.disconnect();
      rowObserver.current = null;
    },
    [],
  );

  const captureAnchor = useCallback(() => {
    const list = listRef.current;
    const rows = rowsRef.current;
    if (!list || !rows) return;
    const listTop = list.getBoundingClientRect().top;
    for (const row of rows.children) {
      const box = row.getBoundingClientRect();
      if (box.bottom > listTop + 1) {
        anchor.current = { id: (row as HTMLElement).dataset.row ?? '', delta: box.top - listTop };
        return;
      }
    }
    anchor.current = null;
  }, []);

  // Newer messages are fetched as the user scrolls down towards the end of what is held.
  // The last request, until its fetch has been seen to run and end (or the messages changed).
  const newerAsked = useRef<{ messages: readonly Message[]; seenFetching: boolean } | null>(null);
  const fetchNewerIfNear = useCallback(() => {
    const list = listRef.current;
    const current = latest.current;
    const asked = newerAsked.current;
    if (asked && current.isFetchingPreviousPage) asked.seenFetching = true;
    if (!list || atNewestRef.current || !current.hasPreviousPage || current.isFetchingPreviousPage || !current.fetchPreviousPage) return;
    if (asked && !asked.seenFetching && asked.messages === current.messages) return; // asked, not begun yet
    if (list.scrollHeight - list.scrollTop - list.clientHeight > NEWER_PAGE_MARGIN_PX) return;
    newerAsked.current = { messages: current.messages, seenFetching: false };
    loadingOlder.current = true;
    void current.fetchPreviousPage();
  }, []);

  useEffect(() => {
    const list = listRef.current;
    const content = contentRef.current;
    if (!list || !content) return undefined;
    let frame = 0;
    const readViewport = () => {
      frame = 0;
      const bottom = atBottom.current;
      setViewport((view) =>
        view.top === list.scrollTop && view.height === list.clientHeight && view.bottom === bottom
          ? view
          : { top: list.scrollTop, height: list.clientHeight, bottom },
      );
    };
    lastTop.current = list.scrollTop;
    const onScroll = () => {
      // Only the user leaves the bottom, by scrolling up: content that grows under a list at its bottom
      // (a picture that loads) moves the end away without the list moving, and the list follows it.
      const top = list.scrollTop;
      if (!atNewestRef.current) atBottom.current = false;
      else if (isAtBottom(list)) atBottom.current = true;
      else if (top < lastTop.current - 1) atBottom.current = false;
      lastTop.current = top;
      captureAnchor();
      if (!frame) frame = requestAnimationFrame(readViewport);
      fetchNewerIfNear();
    };
    readViewport();
    list.addEventListener('scroll', onScroll, { passive: true });
    if (typeof ResizeObserver === 'undefined') {
      return () => {
        list.removeEventListener('scroll', onScroll);
        if (frame) cancelAnimationFrame(frame);
      };
    }
    const follow = new ResizeObserver(() => {
      if (atBottom.current) scrollToEnd(list);
      readViewport();
    });
    follow.observe(content);
    follow.observe(list);
    return () => {
      list.removeEventListener('scroll', onScroll);
      follow.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [captureAnchor, fetchNewerIfNear, scrollToEnd]);

  // Keeps drawn the messages that a selection starts and ends in (and those between), so that scrolling
  // while selecting, or after, does not lose the selection.
  useEffect(() => {
    const onSelection = () => {
      const list = listRef.current;
      const selection = document.getSelection();
      if (!list || !selection || selection.isCollapsed) {
        setSelected((was) => (was ? null : was));
        return;
      }
      const from = rowOf(selection.anchorNode, list);
      const to = rowOf(selection.focusNode, list);
      setSelected((was) => {
        if (!from && !to) return was ? null : was;
        return was && was.from === from && was.to === to ? was : { from, to };
      });
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);

  useEffect(() => {
    const list = listRef.current;
    if (!list || messages.length === 0) return undefined;
    const count = messages.length;
    const newest = messages[count - 1]?.id;
    const paging = loadingOlder.current;
    // Brought back to the newest page without asking (a message came while pages far up were shown).
    const jumped = atNewest && !previousAtNewest.current && !paging;
    const scroll = jumped || shouldScrollToBottom(previousCount.current, count, paging, newest !== previousNewest.current);
    // Older messages came in above: the list keeps its place instead of following its growth.
    if (paging && (count !== previousCount.current || newest !== previousNewest.current)) atBottom.current = false;
    previousCount.current = count;
    previousNewest.current = newest;
    previousAtNewest.current = atNewest;
    // The request for a page is over only when its page is in (other refreshes may come first).
    if (!props.isFetchingNextPage && !props.isFetchingPreviousPage) loadingOlder.current = false;
    if (!scroll) return undefined;
    atBottom.current = true;
    scrollToEnd(list);
    // once more for pictures that were still loading
    const timer = setTimeout(() => {
      if (listRef.current && atBottom.current) scrollToEnd(listRef.current);
    }, RESCROLL_DELAY);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [messages, atNewest]);

  // Heights of messages no longer held are forgotten.
  useEffect(() => {
    if (heights.current.size <= 2 * messages.length + 100) return;
    const held = new Set(messages.map((message) => message.id));
    for (const id of heights.current.keys()) if (!held.has(id)) heights.current.delete(id);
  }, [messages]);

  // A list that gives up room (a line shows under it) keeps its newest message in sight when it showed it.
  const shownHeight = useRef(props.height);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || shownHeight.current === props.height) return;
    shownHeight.current = props.height;
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= NEAR_BOTTOM) scrollToEnd(list);
  }, [props.height, scrollToEnd]);

  const offsets = useMemo(
    () => rowOffsets(messages, heights.current),
    // `measured` counts the height reports that changed the offsets
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [messages, measured],
  );
  const indexOf = useMemo(() => new Map(messages.map((message, i) => [message.id, i])), [messages]);
  const total = offsets[messages.length]!;

  // Which messages to draw: those near the view; before the list has a size, the newest ones.
  let start = Math.max(0, messages.length - UNSIZED_ROWS);
  let end = messages.length;
  if (messages.length <= ALL_ROWS_UP_TO) start = 0;
  else if (viewport.height > 0) {
    const rowsTop = rowsRef.current?.offsetTop ?? 0;
    let viewTop = viewport.top - rowsTop;
    const anchorIndex = anchor.current ? indexOf.get(anchor.current.id) : undefined;
    if (atBottom.current) viewTop = total - viewport.height;
    else if (anchorIndex !== undefined) viewTop = offsets[anchorIndex]! - anchor.current!.delta;
    [start, end] = rowRange(offsets, viewTop - OVERSCAN_PX, viewTop + viewport.height + OVERSCAN_PX);
    const from = selected?.from !== undefined ? indexOf.get(selected.from) : undefined;
    const to = selected?.to !== undefined ? indexOf.get(selected.to) : undefined;
    const picked = [from, to].filter((i): i is number => i !== undefined);
    if (picked.length > 0) {
      const low = Math.min(start, ...picked);
      const high = Math.max(end, ...picked.map((i) => i + 1));
      if (high - low <= MAX_SELECTED_ROWS + (end - start)) [start, end] = [low, high];
    }
  }

  // After each drawing: the bottom stays the bottom; otherwise the anchor message stays where it was seen.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || viewport.height === 0) return;
    if (atBottom.current) {
      if (!isAtBottom(list)) scrollToEnd(list);
    } else if (anchor.current) {
      const row = rowsRef.current?.querySelector<HTMLElement>(`[data-row="${CSS.escape(anchor.current.id)}"]`);
      if (row) {
        const moved = row.getBoundingClientRect().top - list.getBoundingClientRect().top - anchor.current.delta;
        if (Math.abs(moved) >= 1) {
          list.scrollTop += moved;
          lastTop.current = list.scrollTop;
        }
      } else {
        captureAnchor();
      }
    }
    fetchNewerIfNear();
  });

  const loadOlder = () => {
    if (isFetchingNextPage) return;
    loadingOlder.current = true;
    void props.fetchNextPage();
  };

  const banner = presenceBannerText(contact, displayName);

  return (
    <div
      ref={listRef}
      className="overflow-y-auto p-2 relative"
      style={{ height: props.height, overflowAnchor: 'none' }}
      data-testid="message-list"
      data-newest={atNewest ? 'true' : 'false'}
      data-oldest={messages[0]?.id}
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
              onClick={loadOlder}
            >
              {isFetchingNextPage ? 'Loading...' : 'Load More Messages'}
            </button>
          </div>
        )}
        <div ref={rowsRef} style={{ paddingTop: offsets[start], paddingBottom: total - offsets[end]! }}>
          {messages.slice(start, end).map((message) => (
            <div key={message.id} ref={observeRow} data-row={message.id} style={{ display: 'flow-root' }}>
              <MessageItem message={message} participants={participants} call={props.call} onResend={props.onResend} />
            </div>
          ))}
        </div>
        {props.isFetchingPreviousPage && <div className="italic text-gray-500">Loading...</div>}
        {props.isSending && <div className="italic text-gray-500">Sending...</div>}
        {props.isLoading && <div className="italic text-gray-500">Loading...</div>}
        {props.resolveError && <div className="italic text-red-600">{props.resolveError.message || 'An error occurred'}</div>}
        {props.callError && <div className="italic text-red-600">{props.callError}</div>}
      </div>
    </div>
  );
}
